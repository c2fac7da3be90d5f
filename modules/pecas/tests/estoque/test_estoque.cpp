// The stock routines of the parts module as a desktop client and the stock
// posting use them: the server in this process on a loopback port, a fresh
// embedded demo database for the suite and the client library. The server
// owns the database file, so every check reads it through the connection
// module. The posting's routines are not published: they are called on the
// session's own module, bound to that session as the transport binds it.
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/peca_server.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"

namespace {

using dms::client::CallResult;
using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kPeca = "TdmPecaServer";
constexpr const char* kGeral = "TdmGeralServer";
constexpr const char* kConexao = "TdmConexaoServer";

class EstoqueTest : public dms::testing::ModuleSuite {
protected:
    // A session with the general services, the general functions and the
    // parts module created, as the parts client opens it.
    static std::unique_ptr<Client> Sessao() {
        return Session({{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}, {kPeca}});
    }
    static double Num(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    struct Saldo {
        double quantidade, valor, orcada;
    };
    static Saldo Le(Client& c, int item, int revenda = 1) {
        const std::string w = fmt::format(
            " from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = {} and ITEM_ESTOQUE = {}", revenda, item);
        return {Num(c, "select QTD_CONTABIL" + w), Num(c, "select VAL_ESTOQUE" + w), Num(c, "select QTD_ORCADA" + w)};
    }
    static void Estraga(Client& c, int item, double qtd, double valor, double orcada) {
        Dml(c, fmt::format("update PEC_ITEM_REVENDA set QTD_CONTABIL = {}, VAL_ESTOQUE = {}, QTD_ORCADA = {} where "
                           "EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = {}",
                           qtd, valor, orcada, item));
    }
    // A registered part of company 1, with its branch-1 row when qtd >= 0.
    static void Item(Client& c, int item, double qtd = -1, double valor = 0, double precoCusto = 10) {
        Dml(c, fmt::format("insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, {}, "
                           "'teste')",
                           item));
        if (qtd >= 0)
            Dml(c, fmt::format("insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, "
                               "QTD_ORCADA, VAL_ESTOQUE, PRECO_CUSTO) values (1, 1, {}, {}, 0, {}, {})",
                               item, qtd, valor, precoCusto));
    }
    static void Move(Client& c, int item, const std::string& campo, double qtd) {
        c.Call(kGeral, "MovimentaItem", {nullptr, 1, 1, item, campo, "BALCAO", qtd, true});
    }
    static void Acerta(Client& c, int item, const std::string& data = "16/12/2026") {
        c.Call(kPeca, "AcertaEstoque", {1, 1, item, data, false});
    }
    // Params of AcertaEstoqueCompleto after the connection argument.
    static Json Completo(int item, bool todo, bool atualiza, bool mostraNegativo = false, bool comprometido = true,
                         Json callback = nullptr) {
        return Json::array({1, 1, "01/12/2026", "31/12/2026", mostraNegativo, comprometido, atualiza, false, "", false,
                            false, false, false, callback, item, todo, nullptr, 0, false});
    }
    // The log row of an item (null when the log does not name it).
    static Json LinhaDo(const Json& resultado, std::size_t parametro, int item) {
        for (const Json& row : resultado[parametro].at("$packet").at("rows"))
            if (row[0] == item) return row;
        return nullptr;
    }
    // Runs f on the session's parts module, bound to that session.
    template <class F>
    static auto NoModulo(Client& c, F f) {
        dms::transport::SessionScope scope(dms::SessionById(c.SessionId()));
        dms::TdmPecaServer* m = dms::ListaUnitDatasnap()->ListofdmPecaServer.Get(c.SessionId());
        EXPECT_NE(m, nullptr);
        return f(*m);
    }
};

// ===========================================================================
// Stock adjustment.

TEST_F(EstoqueTest, ADamagedDemoBalanceIsRestoredFromItsMovesOverTheWire) {
    auto c = Sessao();
    // The demo timing belt: 10 in at 40.00, 4 out, 1 in, 2 budgeted.
    Saldo s = Le(*c, 910);
    ASSERT_DOUBLE_EQ(s.quantidade, 7);
    ASSERT_DOUBLE_EQ(s.valor, 280.00);
    // Its months: October open, November open, December closed.
    for (auto [mes, qtd, encerrado] : {std::tuple{10, 1, "N"}, {11, 99, "N"}, {12, 3, "S"}})
        Dml(*c, fmt::format("insert into PEC_ENCERRAMENTO_ITEM (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, "
                            "QTD_CONTABIL, VAL_ESTOQUE, ENCERRADO) values (1, 1, 910, 2026, {}, {}, {}, '{}')",
                            mes, qtd, qtd * 10, encerrado));
    Estraga(*c, 910, 99, 1.23, 5);
    Acerta(*c, 910, "15/11/2026");
    s = Le(*c, 910);
    EXPECT_DOUBLE_EQ(s.quantidade, 7);
    EXPECT_DOUBLE_EQ(s.valor, 280.00);
    EXPECT_DOUBLE_EQ(s.orcada, 2);
    auto mes = [&](int m, const char* coluna) {
        return Num(*c, fmt::format("select {} from PEC_ENCERRAMENTO_ITEM where ITEM_ESTOQUE = 910 and ANO = 2026 and "
                                   "MES = {}",
                                   coluna, m));
    };
    EXPECT_DOUBLE_EQ(mes(10, "QTD_CONTABIL"), 1);  // before the reference month
    EXPECT_DOUBLE_EQ(mes(11, "QTD_CONTABIL"), 7);  // open, from the reference month on
    EXPECT_DOUBLE_EQ(mes(11, "VAL_ESTOQUE"), 280.00);
    EXPECT_DOUBLE_EQ(mes(12, "QTD_CONTABIL"), 3);  // closed months keep their balance
    // Adjusting a sound balance changes nothing.
    Acerta(*c, 910);
    s = Le(*c, 910);
    EXPECT_DOUBLE_EQ(s.quantidade, 7);
    EXPECT_DOUBLE_EQ(s.valor, 280.00);
}

TEST_F(EstoqueTest, TheBalanceIsTheOneBeforeTheFirstMovePlusEveryMove) {
    auto c = Sessao();
    // A row that held 10 units worth 100.00 before the library recorded
    // anything: 5 in (at 10.00), 3 out, 4 budgeted, 1 budget released.
    Item(*c, 700, 10, 100.00);
    Move(*c, 700, "DISPONIVEL", 5);
    Move(*c, 700, "DISPONIVEL", -3);
    Move(*c, 700, "ORCADA", 4);
    Move(*c, 700, "ORCADA", -1);
    // The last units out take the rest of the value: 3 units worth 10.00.
    Item(*c, 701, 3, 10.00);
    Move(*c, 701, "DISPONIVEL", -1);  // 2 left, 6.67
    // No move recorded: nothing to re-derive, the balance stays.
    Item(*c, 702, 3, 30.00);
    struct Caso {
        int item;
        Saldo estragado, esperado;
    } casos[] = {
        {700, {0, 0, 0}, {12, 120.00, 3}},
        {701, {-5, 99.99, 0}, {2, 6.67, 0}},
        {702, {4, 44.00, 0}, {4, 44.00, 0}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.item);
        Estraga(*c, k.item, k.estragado.quantidade, k.estragado.valor, k.estragado.orcada);
        Acerta(*c, k.item);
        const Saldo s = Le(*c, k.item);
        EXPECT_DOUBLE_EQ(s.quantidade, k.esperado.quantidade);
        EXPECT_DOUBLE_EQ(s.valor, k.esperado.valor);
        EXPECT_DOUBLE_EQ(s.orcada, k.esperado.orcada);
    }
    // An item without stock in the branch and without moves: nothing to do.
    Item(*c, 703);
    EXPECT_NO_THROW(Acerta(*c, 703));
    // Moves whose branch row is gone cannot be adjusted.
    Dml(*c, "delete from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = 701");
    try {
        Acerta(*c, 701);
        ADD_FAILURE() << "adjusted an item without its branch row";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("O item 701 não possui estoque na revenda 1/1."), std::string::npos)
            << e.what();
    }
    // A reference date that is not a date is refused before anything runs.
    Estraga(*c, 700, 1, 1, 0);
    EXPECT_THROW(Acerta(*c, 700, "31/02/2026"), ServerError);
    EXPECT_DOUBLE_EQ(Le(*c, 700).quantidade, 1);
}

TEST_F(EstoqueTest, TheAdjustmentRunsInsideTheCallersTransaction) {
    auto c = Sessao();
    Item(*c, 710, 0, 0);
    Move(*c, 710, "DISPONIVEL", 6);  // 6 at 10.00
    Estraga(*c, 710, 1, 1, 0);
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    Acerta(*c, 710);
    ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
    EXPECT_DOUBLE_EQ(Le(*c, 710).quantidade, 1);  // rolled back with the caller
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    Acerta(*c, 710);
    ASSERT_EQ(c->Call(kConexao, "ComitaTransacao").result, true);
    EXPECT_DOUBLE_EQ(Le(*c, 710).quantidade, 6);
    EXPECT_DOUBLE_EQ(Le(*c, 710).valor, 60.00);
}

TEST_F(EstoqueTest, AFailedCreationOfTheAdjustmentObjectIsReportedWithItsReason) {
    // Without CriadmServer the object does not exist.
    {
        auto c = Session({{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}});
        try {
            Acerta(*c, 910);
            ADD_FAILURE() << "adjusted without the object";
        } catch (const ServerError& e) {
            EXPECT_NE(std::string(e.what()).find("CriadmServer"), std::string::npos) << e.what();
        }
    }
    // CriadmServer answers nothing when the creation fails; the first call
    // that needs the object reports why.
    auto c = Session({{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}});
    c->Call("TAplicacaoServer", "SetVersaoBD", {"x"});
    EXPECT_NO_THROW(c->Call(kPeca, "CriadmServer"));
    Estraga(*c, 910, 50, 50, 0);
    for (const char* metodo : {"AcertaEstoque", "AcertaEstoqueCompleto"}) {
        SCOPED_TRACE(metodo);
        try {
            if (std::string(metodo) == "AcertaEstoque")
                Acerta(*c, 910);
            else
                c->Call(kPeca, metodo, Completo(910, false, true));
            ADD_FAILURE() << "adjusted without the object";
        } catch (const ServerError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("TddmPecas02BD"), std::string::npos) << m;
            EXPECT_NE(m.find("versão do banco de dados inválida para o acerto de estoque: \"x\""), std::string::npos)
                << m;
        }
    }
    EXPECT_DOUBLE_EQ(Le(*c, 910).quantidade, 50);
    // Once the session's version is sound, CriadmServer creates it.
    c->Call("TAplicacaoServer", "SetVersaoBD", {"5.19"});
    c->Call(kPeca, "CriadmServer");
    Acerta(*c, 910);
    EXPECT_DOUBLE_EQ(Le(*c, 910).quantidade, 7);
}

TEST_F(EstoqueTest, WithoutTheGeneralFunctionsModuleNothingIsAdjusted) {
    // The moving average that follows the adjustment needs the session's
    // general-functions module: without it the call fails before writing.
    auto c = Session({{kGeral, Json::array({""})}, {kPeca}});
    Estraga(*c, 910, 60, 60, 0);
    try {
        Acerta(*c, 910);
        ADD_FAILURE() << "adjusted without the general-functions module";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("TdmFuncoesGeraisServer"), std::string::npos) << e.what();
    }
    EXPECT_DOUBLE_EQ(Le(*c, 910).quantidade, 60);
    c->Call("TdmFuncoesGeraisServer", "CriadmServer", {""});
    Acerta(*c, 910);
    EXPECT_DOUBLE_EQ(Le(*c, 910).quantidade, 7);
}

TEST_F(EstoqueTest, TheCompleteAdjustmentLogsAndWritesByItsSwitches) {
    auto c = Sessao();
    Item(*c, 720, 0, 0);
    Move(*c, 720, "DISPONIVEL", 4);  // 4 at 10.00
    Move(*c, 720, "ORCADA", 1);
    Estraga(*c, 720, 9, 9.00, 3);
    Estraga(*c, 910, 8, 8.00, 2);

    // Balances not updated: the log tells the items out of step.
    CallResult r = c->Call(kPeca, "AcertaEstoqueCompleto", Completo(0, true, false));
    EXPECT_EQ(r.result, true);
    const Json& log = r.params[16].at("$packet");
    ASSERT_EQ(log.at("fields").size(), 8u);
    EXPECT_EQ(log["fields"][0]["name"], "ITEM_ESTOQUE");
    EXPECT_EQ(log["fields"][7]["name"], "MENSAGEM");
    EXPECT_EQ(LinhaDo(r.params, 16, 720),
              Json::array({720, 9.0, 4.0, 9.0, 40.0, 3.0, 1.0, "Saldo divergente dos movimentos."}))
        << log.dump();
    EXPECT_EQ(LinhaDo(r.params, 16, 910),
              Json::array({910, 8.0, 7.0, 8.0, 280.0, 2.0, 2.0, "Saldo divergente dos movimentos."}));
    EXPECT_EQ(LinhaDo(r.params, 16, 1), nullptr);  // a demo item without moves
    EXPECT_DOUBLE_EQ(Le(*c, 720).quantidade, 9);

    // Without the committed quantities the budgeted one is neither compared
    // nor written.
    Estraga(*c, 910, 7, 280.00, 5);
    r = c->Call(kPeca, "AcertaEstoqueCompleto", Completo(910, false, true, false, false));
    EXPECT_EQ(r.result, true);
    EXPECT_TRUE(r.params[16]["$packet"]["rows"].empty());
    EXPECT_DOUBLE_EQ(Le(*c, 910).orcada, 5);

    // The client's cancel through the callback: false, nothing written.
    int mensagens = 0;
    r = c->Call(kPeca, "AcertaEstoqueCompleto", Completo(0, true, true, false, true, {{"$callback", "cb"}}),
                [&](const std::string&, const Json& v) {
                    ++mensagens;
                    EXPECT_EQ(v.get<std::string>().rfind("pgbAcertaEstoque#$#", 0), 0u);
                    return Json(false);
                });
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(mensagens, 1);
    EXPECT_DOUBLE_EQ(Le(*c, 720).quantidade, 9);

    // Updated, with progress answered: every item restored.
    int ultimo = -1;
    r = c->Call(kPeca, "AcertaEstoqueCompleto", Completo(0, true, true, false, true, {{"$callback", "cb"}}),
                [&](const std::string&, const Json& v) {
                    const int pct = std::stoi(v.get<std::string>().substr(19));
                    EXPECT_GT(pct, ultimo);
                    ultimo = pct;
                    return Json(true);
                });
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(ultimo, 100);
    EXPECT_EQ(LinhaDo(r.params, 16, 720)[7], "Saldo acertado.");
    EXPECT_EQ(LinhaDo(r.params, 16, 910)[7], "Saldo acertado.");
    EXPECT_DOUBLE_EQ(Le(*c, 720).quantidade, 4);
    EXPECT_DOUBLE_EQ(Le(*c, 720).valor, 40.00);
    EXPECT_DOUBLE_EQ(Le(*c, 720).orcada, 1);
    EXPECT_DOUBLE_EQ(Le(*c, 910).orcada, 2);

    // Through the library's flat functions, on the session's connection.
    Estraga(*c, 720, 0, 0, 0);
    Json p = Completo(720, false, true);
    p.insert(p.begin(), nullptr);
    r = c->Call(kPeca, "AcertaEstoqueCompletoC", p);
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[17]["$packet"]["rows"].size(), 1u);
    EXPECT_DOUBLE_EQ(Le(*c, 720).quantidade, 4);

    // Negative balances are shown on request; an item whose moves have no
    // branch row makes the run answer false.
    Item(*c, 721, 0, 0);
    Dml(*c,
        "insert into PEC_MOVIMENTO_ESTOQUE (EMPRESA, REVENDA, ITEM_ESTOQUE, TIPO, CAMPO, QUANTIDADE, VALOR, "
        "QTD_ANTERIOR, VAL_ANTERIOR) values (1, 1, 721, 'M', 'DISPONIVEL', -2, -20, 0, 0)");
    r = c->Call(kPeca, "AcertaEstoqueCompleto", Completo(721, false, false, true));
    EXPECT_EQ(r.result, true);
    ASSERT_EQ(r.params[16]["$packet"]["rows"].size(), 1u);
    EXPECT_EQ(r.params[16]["$packet"]["rows"][0][7], "Saldo divergente dos movimentos. Saldo negativo.");
    Dml(*c, "delete from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = 721");
    r = c->Call(kPeca, "AcertaEstoqueCompleto", Completo(721, false, true));
    EXPECT_EQ(r.result, false);

    // A period that ends before it starts is refused.
    p = Completo(720, false, true);
    p[2] = "31/12/2026";
    p[3] = "01/12/2026";
    EXPECT_THROW(c->Call(kPeca, "AcertaEstoqueCompleto", p), ServerError);
}

// ===========================================================================
// Routines of the stock posting.

TEST_F(EstoqueTest, AnyNegativeReservedQuantityFailsTheCheckButTheAccountingOneDoesNot) {
    auto c = Sessao();
    Item(*c, 730, 0, 0);
    auto negativa = [&] {
        return NoModulo(*c, [](dms::TdmPecaServer& m) { return m.PossuiQuantidadeNegativa(1, 1, 730); });
    };
    EXPECT_FALSE(negativa());
    Dml(*c, "update PEC_ITEM_REVENDA set QTD_CONTABIL = -1 where ITEM_ESTOQUE = 730");
    EXPECT_FALSE(negativa());
    for (const char* coluna :
         {"QTD_NEGOCIACAO", "QTD_ALOCADA", "QTD_ORCADA", "QTD_LITIGIO", "QTD_TRANSITO", "QTD_TERCEIROS",
          "QTD_PERTENCE_TERCEIROS", "QTD_BOUTIQUE", "QTD_NEGOCIACAO_BOUTIQUE", "QTD_CONFERENCIA", "QTD_COMPROMETIDA",
          "QTD_ENTREGA_FUTURA", "QTD_VENDA_FUTURA", "QTD_ORDEM"}) {
        SCOPED_TRACE(coluna);
        Dml(*c, fmt::format("update PEC_ITEM_REVENDA set {} = -0.5 where ITEM_ESTOQUE = 730", coluna));
        EXPECT_TRUE(negativa());
        Dml(*c, fmt::format("update PEC_ITEM_REVENDA set {} = null where ITEM_ESTOQUE = 730", coluna));
        EXPECT_FALSE(negativa());  // null counts as 0
    }
    EXPECT_FALSE(NoModulo(*c, [](dms::TdmPecaServer& m) { return m.PossuiQuantidadeNegativa(1, 1, 99999); }));
}

TEST_F(EstoqueTest, FciBatchesFollowTheOperationTypeAndSubtype) {
    auto c = Sessao();
    Item(*c, 740, 0, 0);
    const std::string d1 = "TIMESTAMP '2026-12-01 10:01:00'";
    const std::string d2 = "TIMESTAMP '2026-12-01 10:02:00'";
    auto lanca = [&](const char* op, const char* tipo, const char* sub, const std::string& codigos,
                     const std::string& pcts, const std::string& qtds, const std::string& data, double qtd) {
        NoModulo(*c, [&](dms::TdmPecaServer& m) {
            m.LancaFCI(nullptr, op, "1", "1", tipo, sub, "740", codigos, pcts, qtds, data, qtd);
            return 0;
        });
    };
    auto valor = [&](const std::string& coluna, const std::string& codigo) {
        return Num(*c, fmt::format("select sum({}) from PEC_ITEM_REVENDA_FCI where ITEM_ESTOQUE = 740 and "
                                   "CODIGO_FCI = '{}'",
                                   coluna, codigo));
    };
    // Two codes, quantities 2 and 3, percentages 40,5 and 10.
    lanca("N", "E", "", "FCI-A,FCI-B", "40,5;10", "2;3", d1, 5);
    EXPECT_DOUBLE_EQ(valor("QTD_ENTRADA", "FCI-A"), 2);
    EXPECT_DOUBLE_EQ(valor("PRC_IMPORTACAO_CI", "FCI-A"), 40.5);
    EXPECT_DOUBLE_EQ(valor("QTD_ENTRADA", "FCI-B"), 3);
    EXPECT_DOUBLE_EQ(valor("PRC_IMPORTACAO_CI", "FCI-B"), 10);
    // Three percentages for two codes: both batches at 0 (a new stamp).
    lanca("N", "E", "", "FCI-C,FCI-D", "1;2;3", "1;1", d2, 2);
    EXPECT_DOUBLE_EQ(valor("PRC_IMPORTACAO_CI", "FCI-C"), 0);
    EXPECT_DOUBLE_EQ(valor("PRC_IMPORTACAO_CI", "FCI-D"), 0);
    // One code takes the whole quantity; the line quantity when none is given.
    lanca("N", "E", "", "FCI-E", "1.234,5", "", "TIMESTAMP '2026-12-01 10:03:00'", 4);
    EXPECT_DOUBLE_EQ(valor("QTD_ENTRADA", "FCI-E"), 4);
    EXPECT_DOUBLE_EQ(valor("PRC_IMPORTACAO_CI", "FCI-E"), 1234.5);

    // Exits and returns move the batches of the code, whatever their date.
    struct Caso {
        const char *op, *tipo, *sub;
        double qtd, entrada, saida;
    } casos[] = {
        {"N", "S", "", 1.5, 3, 1.5},  // sale: exits + q
        {"N", "E", "D", 1, 4, 1.5},   // return received: entries + q
        {"N", "S", "D", 2, 2, 1.5},   // return sent: entries - q
        {"C", "S", "", 0.5, 2, 1},    // sale cancelled: exits - q
        {"E", "S", "D", 1, 3, 0},     // return sent cancelled: entries + q, exits - q
        {"C", "E", "D", 1, 2, 1},     // return received cancelled: exits + q, entries - q
        {"C", "S", "", 5, 2, 0},      // exits below 0 are clamped to 0
        {"N", "S", "D", 9, 0, 0},     // entries below 0 are clamped to 0
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(fmt::format("{} {} {} {}", k.op, k.tipo, k.sub, k.qtd));
        std::string qtd = fmt::format("{}", k.qtd);  // with the decimal comma
        if (const auto ponto = qtd.find('.'); ponto != std::string::npos) qtd[ponto] = ',';
        lanca(k.op, k.tipo, k.sub, "FCI-B", "", qtd, d1, k.qtd);
        EXPECT_DOUBLE_EQ(valor("QTD_ENTRADA", "FCI-B"), k.entrada);
        EXPECT_DOUBLE_EQ(valor("QTD_SAIDA", "FCI-B"), k.saida);
    }
    // A second entry at the same stamp adds to its batch.
    lanca("N", "E", "", "FCI-A", "40,5", "1,5", d1, 1.5);
    EXPECT_DOUBLE_EQ(valor("QTD_ENTRADA", "FCI-A"), 3.5);
    // Cancelling an entry deletes every batch of the code, whatever its date.
    Dml(*c,
        "insert into PEC_ITEM_REVENDA_FCI (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_ENTRADA, QTD_ENTRADA, CODIGO_FCI) "
        "values (1, 1, 740, TIMESTAMP '2025-01-01 08:00:00', 7, 'FCI-A')");
    lanca("C", "E", "", "FCI-A", "", "1", d1, 1);
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select count(*) from PEC_ITEM_REVENDA_FCI where ITEM_ESTOQUE = 740 and CODIGO_FCI = "
                         "'FCI-A'"),
                     0);
    EXPECT_DOUBLE_EQ(valor("QTD_ENTRADA", "FCI-C"), 1);  // other codes stay

    // The other literal forms of a date, and what is not one.
    lanca("N", "E", "", "FCI-F", "", "1", "convert(datetime, '2026-12-02 09:00:00', 120)", 1);
    lanca("N", "E", "", "FCI-F", "", "1", "TO_DATE('2026-12-02 09:00:00', 'YYYY-MM-DD HH24:MI:SS')", 1);
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select QTD_ENTRADA from PEC_ITEM_REVENDA_FCI where ITEM_ESTOQUE = 740 and "
                         "DTA_ENTRADA = TIMESTAMP '2026-12-02 09:00:00'"),
                     2);
    EXPECT_THROW(lanca("N", "E", "", "FCI-G", "", "1", "CURRENT_TIMESTAMP); delete from PEC_ITEM_REVENDA_FCI --", 1),
                 std::invalid_argument);
    EXPECT_THROW(lanca("N", "E", "", "FCI-G,FCI-H", "", "1", d1, 1), std::invalid_argument);  // no 2nd quantity
    EXPECT_THROW(lanca("N", "E", "", "FCI-G", "x", "1", d1, 1), std::invalid_argument);
    EXPECT_GT(Num(*c, "select count(*) from PEC_ITEM_REVENDA_FCI where ITEM_ESTOQUE = 740"), 0);
}

TEST_F(EstoqueTest, InvoicedCounterLinesAreArchivedAndOldArchivesPurged) {
    auto c = Sessao();
    const double hoje = NoModulo(*c, [](dms::TdmPecaServer& m) { return m.Aplicacao->DataProcessamento(); });
    auto data = [&](int diasAntes) { return kdt::FormatDateTime("yyyy-mm-dd", std::floor(hoje) - diasAntes); };
    auto arquiva = [&](int item, const std::string& atendimento) {
        NoModulo(*c, [&](dms::TdmPecaServer& m) {
            m.ArquivaPecaBalcao(1, item, atendimento, 1);
            return 0;
        });
    };
    auto arquivadas = [&](int atendimento) {
        return Num(*c, fmt::format("select count(*) from PEC_PECA_BALCAO_NFEMITIDA where EMPRESA = 1 and REVENDA = 1 "
                                   "and ATENDE_BALCAO = {}",
                                   atendimento));
    };
    // Attendance 8001 has three lines (items 1, 2, 1); two old attendances
    // are archived already, invoiced 1,441 and 1,440 days ago.
    for (auto [ordem, item] : {std::pair{1, 1}, {2, 2}, {3, 1}})
        Dml(*c, fmt::format("insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, CLIENTE_ATENDIMENTO, "
                            "VAL_TOTAL, ITEM_ESTOQUE, ORDEM) values (1, 1, 8001, 77, {}, {}, {})",
                            ordem * 10.5, item, ordem));
    for (auto [atendimento, dias, nota] : {std::tuple{8002, 1441, 1}, {8003, 1440, 2}, {8004, 1500, 3}}) {
        Dml(*c, fmt::format("insert into PEC_PECA_BALCAO_NFEMITIDA (EMPRESA, REVENDA, ATENDE_BALCAO, ITEM_ESTOQUE, "
                            "ORDEM) values (1, 1, {}, 1, 1)",
                            atendimento));
        Dml(*c, fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                            "TIPO_TRANSACAO, CONTADOR, CONTATO, STATUS, DTA_DOCUMENTO) values (1, 1, {}, '1', 'V', 1, "
                            "{}, '{}', DATE '{}')",
                            90000 + nota, atendimento, atendimento == 8004 ? "C" : "F", data(dias)));
    }

    // With the parameter not "S" nothing is archived nor purged.
    Dml(*c, "update PEC_PARAMETRO set CANCEL_NF_RET_PECAS_E_CONTATO = 'N' where EMPRESA = 1 and REVENDA = 1");
    arquiva(-1, "8001");
    EXPECT_DOUBLE_EQ(arquivadas(8001), 0);
    EXPECT_DOUBLE_EQ(arquivadas(8002), 1);

    Dml(*c, "update PEC_PARAMETRO set CANCEL_NF_RET_PECAS_E_CONTATO = 'S' where EMPRESA = 1 and REVENDA = 1");
    // Only the given item's lines, every column copied.
    arquiva(1, "8001");
    EXPECT_DOUBLE_EQ(arquivadas(8001), 2);
    EXPECT_DOUBLE_EQ(Num(*c, "select sum(VAL_TOTAL) from PEC_PECA_BALCAO_NFEMITIDA where ATENDE_BALCAO = 8001"), 42);
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select max(CLIENTE_ATENDIMENTO) from PEC_PECA_BALCAO_NFEMITIDA where ATENDE_BALCAO = "
                         "8001"),
                     77);
    // The purge: 1,441 days goes, 1,440 stays, a cancelled invoice's stays.
    EXPECT_DOUBLE_EQ(arquivadas(8002), 0);
    EXPECT_DOUBLE_EQ(arquivadas(8003), 1);
    EXPECT_DOUBLE_EQ(arquivadas(8004), 1);
    // An attendance without lines (or not a number) does nothing.
    Dml(*c, "delete from PEC_PECA_BALCAO_NFEMITIDA where ATENDE_BALCAO = 8001");
    arquiva(-1, "abc");
    arquiva(-1, "8999");
    EXPECT_DOUBLE_EQ(arquivadas(8001), 0);
    // All items.
    arquiva(-1, " 8001 ");
    EXPECT_DOUBLE_EQ(arquivadas(8001), 3);
}

}  // namespace
