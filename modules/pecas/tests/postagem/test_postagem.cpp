// The invoice stock posting of the parts module, end to end: the server in
// this process on a loopback port, a fresh embedded demo database for the
// suite, desktop-client sessions through the client library. Every figure is
// read back through the connection module of a session.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kPeca = "TdmPecaServer";
constexpr const char* kConexao = "TdmConexaoServer";

std::string Hoje() { return kdt::FormatDateTime("dd/mm/yyyy", kdt::Date()); }

struct Linha {
    int item;
    double quantidade;
    double custo;
    std::string extra = "";  // ", COLUNA" pairs for the insert
    std::string valores = "";
};

class PostagemTest : public dms::testing::ModuleSuite {
protected:
    static std::unique_ptr<Client> Sessao() {
        return Session({{"TdmGeralServer", Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}, {kPeca}});
    }
    static double Num(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    static std::string Txt(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLString", {sql}).result.get<std::string>();
    }
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }

    // A column of the item's branch row.
    static double Estoque(Client& c, int item, const std::string& coluna, int revenda = 1) {
        return Num(c, fmt::format("select coalesce({}, 0) from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = {} and "
                                  "ITEM_ESTOQUE = {}",
                                  coluna, revenda, item));
    }
    // A part of company 1 with its branch row.
    static void Peca(Client& c, int item, double qtd, double valor, int revenda = 1, bool cadastro = true,
                     const std::string& extraCol = "", const std::string& extraVal = "") {
        if (cadastro)
            Dml(c, fmt::format("insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, "
                               "DES_ITEM_ESTOQUE) values (1, {0}, 'PUB{0}', 'Peça {0}')",
                               item));
        Dml(c, fmt::format("insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, "
                           "VAL_ESTOQUE, VAL_ESTOQUE_SEM_ICMSRET, DEMANDA_MES, DEMANDA_BALCAO, DEMANDA_OFICINA, "
                           "DEMANDA_TELEMARK, OCORRENCIA_VENDAS{}) values (1, {}, {}, {}, 0, {}, {}, 0, 0, 0, 0, 0{})",
                           extraCol, revenda, item, qtd, valor, valor, extraVal));
    }
    // An open invoice with its lines.
    static void Nota(Client& c, int numero, const std::string& transacao, const std::vector<Linha>& linhas,
                     const std::string& serie = "1", int revenda = 1, const std::string& data = "CURRENT_DATE",
                     const std::string& extraCol = "", const std::string& extraVal = "") {
        Dml(c,
            fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                        "TIPO_TRANSACAO, CONTADOR, STATUS, CLIENTE, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, DEPARTAMENTO{}) "
                        "values (1, {}, {}, '{}', '{}', 1, 'A', 12345678909, {}, {}, 10{})",
                        extraCol, revenda, numero, serie, transacao, data, data, extraVal));
        int ordem = 0;
        for (const Linha& l : linhas)
            Dml(c, fmt::format("insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
                               "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, "
                               "VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET, ATUALIZA_DEMANDA, CONFERENCIA{}) "
                               "values (1, {}, {}, '{}', '{}', 1, {}, {}, {}, {}, {}, 'S', 'N'{})",
                               l.extra, revenda, numero, serie, transacao, ++ordem, l.item, l.quantidade, l.custo,
                               l.custo, l.valores));
    }
    static Json Params(int numero, const std::string& transacao, const std::string& operacao,
                       const std::string& serie = "1", int revenda = 1, const std::string& data = Hoje()) {
        return Json::array(
            {nullptr, 1, revenda, numero, serie, transacao, 1, "INTERBASE", operacao, data, nullptr, "null", true});
    }
    // Posts inside a client transaction; commits on 0, rolls back otherwise.
    static int Posta(Client& c, int numero, const std::string& transacao, const std::string& operacao,
                     const std::string& serie = "1", int revenda = 1, const std::string& data = Hoje()) {
        EXPECT_EQ(c.Call(kConexao, "IniciaTransacao").result, true);
        const int r =
            c.Call(kPeca, "Transaciona_Nota_Fiscal", Params(numero, transacao, operacao, serie, revenda, data))
                .result.get<int>();
        EXPECT_EQ(c.Call(kConexao, r == 0 ? "ComitaTransacao" : "RollbackTransacao").result, true);
        return r;
    }
    static std::string Mensagem(Client& c) { return c.Call(kPeca, "getsPbMensagemTran").result.get<std::string>(); }
};

// A counter sale of three demo parts, posted and then cancelled. Expected
// figures computed by hand from the demo rows (stock 40/600.00, 12/540.00,
// 5/1,250.00; sale of 4, 3 and 5 at the lines' costs 60.00, 135.00 and the
// whole stock).
TEST_F(PostagemTest, VendaDeTresPecasPostadaECancelada) {
    auto c = Sessao();
    ASSERT_EQ(Posta(*c, 7001, "PV1", "N"), 0) << Mensagem(*c);
    EXPECT_EQ(Mensagem(*c), "");

    struct Esperado {
        int item;
        double qtd, valor, custoMedio, demanda;
    };
    const Esperado depois[] = {
        {4101, 36, 540.00, 15.00, 4},
        {4102, 9, 405.00, 45.00, 3},
        {4103, 0, 0.00, 0.00, 5},
    };
    for (const Esperado& e : depois) {
        SCOPED_TRACE(e.item);
        EXPECT_NEAR(Estoque(*c, e.item, "QTD_CONTABIL"), e.qtd, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "VAL_ESTOQUE"), e.valor, 1e-6);
        if (e.qtd > 0)
            EXPECT_NEAR(Estoque(*c, e.item, "VAL_ESTOQUE") / Estoque(*c, e.item, "QTD_CONTABIL"), e.custoMedio, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "DEMANDA_MES"), e.demanda, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "DEMANDA_BALCAO"), e.demanda, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "DEMANDA_OFICINA"), 0, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "OCORRENCIA_VENDAS"), 1, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "ORDEM_TRANSACAO"), 1, 1e-6);
        // The day of the invoice's entry or exit.
        EXPECT_EQ(Txt(*c, fmt::format("select cast(DTA_SAIDA as varchar(10)) from PEC_ITEM_REVENDA where EMPRESA = 1 "
                                      "and REVENDA = 1 and ITEM_ESTOQUE = {}",
                                      e.item)),
                  Txt(*c,
                      "select cast(DTA_ENTRADA_SAIDA as varchar(10)) from FAT_MOVIMENTO_CAPA where EMPRESA = 1 and "
                      "REVENDA = 1 and NUMERO_NOTA_FISCAL = 7001 and TIPO_TRANSACAO = 'PV1'"));
    }
    const std::string capa =
        " from FAT_MOVIMENTO_CAPA where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = 7001 and "
        "SERIE_NOTA_FISCAL = '1' and TIPO_TRANSACAO = 'PV1' and CONTADOR = 1";
    const std::string item =
        " from FAT_MOVIMENTO_ITEM where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = "
        "7001 and TIPO_TRANSACAO = 'PV1' and ";
    EXPECT_EQ(Txt(*c, "select STATUS" + capa), "F");
    // 60.00 + 135.00 + the whole stock of the shock absorbers (1,250.00, not the line's 1,240.00).
    EXPECT_NEAR(Num(*c, "select TOT_CUSTO_MEDIO" + capa), 1445.00, 1e-6);
    EXPECT_NEAR(Num(*c, "select TOT_CUSTO_MEDIO_SEM_ICMSRET" + capa), 1435.00, 1e-6);
    EXPECT_NEAR(Num(*c, "select VAL_CUSTO_MEDIO" + item + "ORDEM = 3"), 1250.00, 1e-6);
    EXPECT_EQ(Txt(*c, "select CALCULADO" + item + "ORDEM = 1"), "F");
    // The line stamp: the item's movement count and the quantity + the available after the sale.
    EXPECT_NEAR(Num(*c, "select QTD_DISPONIVEL" + item + "ORDEM = 1"), 4 + 36, 1e-6);
    EXPECT_NEAR(Num(*c, "select ORDEM_TRANSACAO" + item + "ORDEM = 2"), 1, 1e-6);

    // Cancelling restores stock, value and demand.
    ASSERT_EQ(Posta(*c, 7001, "PV1", "C"), 0) << Mensagem(*c);
    const Esperado antes[] = {
        {4101, 40, 600.00, 15.00, 0}, {4102, 12, 540.00, 45.00, 0}, {4103, 5, 1250.00, 250.00, 0}};
    for (const Esperado& e : antes) {
        SCOPED_TRACE(e.item);
        EXPECT_NEAR(Estoque(*c, e.item, "QTD_CONTABIL"), e.qtd, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "VAL_ESTOQUE"), e.valor, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "VAL_ESTOQUE_SEM_ICMSRET"), e.item == 4103 ? 1240.00 : e.valor, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "DEMANDA_MES"), 0, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "DEMANDA_BALCAO"), 0, 1e-6);
        EXPECT_NEAR(Estoque(*c, e.item, "OCORRENCIA_VENDAS"), 0, 1e-6);
    }
    EXPECT_EQ(Txt(*c, "select STATUS" + capa), "C");
    EXPECT_EQ(Txt(*c, "select cast(DTA_CANCELAMENTO_NOTA as varchar(10))" + capa),
              kdt::FormatDateTime("yyyy-mm-dd", kdt::Date()));
    EXPECT_EQ(Num(*c, "select count(*)" + capa + " and USUARIO_CANCELAMENTO is not null"), 1);
}

// The stock adjustment that ends a posting re-derives the balance from the
// recorded stock moves: the posting records its own, so an item that already
// has moves keeps what the invoice did (10 / 150.00 less 4 costing 60.00 = 6 /
// 90.00), and the cancellation brings back 10 / 150.00.
TEST_F(PostagemTest, OAcertoQueSegueAPostagemConservaOMovimentoDaNota) {
    auto c = Sessao();
    Peca(*c, 4201, 10, 150.00);
    Dml(*c,
        "insert into PEC_MOVIMENTO_ESTOQUE (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_MOVIMENTO, TIPO, CAMPO, OPCAO, "
        "QUANTIDADE, VALOR, QTD_ANTERIOR, QTD_POSTERIOR, VAL_ANTERIOR, VAL_POSTERIOR, USUARIO) values (1, 1, "
        "4201, CURRENT_TIMESTAMP, 'M', 'DISPONIVEL', 'ENTRADA', 10, 150.00, 0, 10, 0, 150.00, 1)");
    Nota(*c, 7201, "PV1", {{4201, 4, 60.00}});
    ASSERT_EQ(Posta(*c, 7201, "PV1", "N"), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4201, "QTD_CONTABIL"), 6, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4201, "VAL_ESTOQUE"), 90.00, 1e-6);
    EXPECT_NEAR(Num(*c,
                    "select sum(QUANTIDADE) from PEC_MOVIMENTO_ESTOQUE where EMPRESA = 1 and REVENDA = 1 and "
                    "ITEM_ESTOQUE = 4201 and CAMPO = 'DISPONIVEL'"),
                6, 1e-6);
    ASSERT_EQ(Posta(*c, 7201, "PV1", "C"), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4201, "QTD_CONTABIL"), 10, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4201, "VAL_ESTOQUE"), 150.00, 1e-6);
}

// Entries: line cost floor, the entry dates and the sum of two lines of one
// item; the reversal of an entry whose free stock is negative is refused and
// leaves nothing of the reversal behind inside the caller's transaction.
TEST_F(PostagemTest, EntradaEEstornoRecusadoNaoDeixaNada) {
    auto c = Sessao();
    Peca(*c, 4201, 10, 100.00);
    Peca(*c, 4202, 1, 20.00);
    Nota(*c, 7201, "PE1", {{4201, 2, 30.00}, {4201, 3, 0}, {4202, 5, 100.00}});
    ASSERT_EQ(Posta(*c, 7201, "PE1", "N"), 0) << Mensagem(*c);
    // Two lines of one item move it twice; a line without cost moves 0.01.
    EXPECT_NEAR(Estoque(*c, 4201, "QTD_CONTABIL"), 15, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4201, "VAL_ESTOQUE"), 130.01, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4202, "QTD_CONTABIL"), 6, 1e-6);
    EXPECT_NEAR(Num(*c, "select TOT_CUSTO_MEDIO from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 7201"), 130.00,
                1e-6);
    // The last entry: quantity, unit cost (100.00 / 5) and date.
    EXPECT_NEAR(Estoque(*c, 4202, "QTD_ULT_ENTRADA"), 5, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4202, "CUS_ULT_ENTRADA"), 20.00, 1e-6);
    EXPECT_EQ(Txt(*c,
                  "select cast(DTA_ULT_ENTRADA as varchar(10)) from PEC_ITEM_REVENDA where EMPRESA = 1 and "
                  "REVENDA = 1 and ITEM_ESTOQUE = 4202"),
              kdt::FormatDateTime("yyyy-mm-dd", kdt::Date()));
    // No sale demand is counted for an entry.
    EXPECT_NEAR(Estoque(*c, 4201, "DEMANDA_MES"), 0, 1e-6);

    // The free stock of 4202 becomes negative: 2 in stock, 3 in negotiation.
    Dml(*c,
        "update PEC_ITEM_REVENDA set QTD_CONTABIL = 2, QTD_NEGOCIACAO = 3 where EMPRESA = 1 and REVENDA = 1 and "
        "ITEM_ESTOQUE = 4202");
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    const int r = c->Call(kPeca, "Transaciona_Nota_Fiscal", Params(7201, "PE1", "C")).result.get<int>();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Mensagem(*c), "Quantidade em Estoque do Item [PUB4202] não permite Cancelamento/Exclusão.");
    // 4201 came first and was reversed, but the failed posting left nothing
    // behind; the caller's transaction is still open.
    EXPECT_EQ(c->Call(kConexao, "EmTransacao").result, true);
    EXPECT_NEAR(Estoque(*c, 4201, "QTD_CONTABIL"), 15, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4201, "VAL_ESTOQUE"), 130.01, 1e-6);
    EXPECT_EQ(Txt(*c, "select STATUS from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 7201"), "F");
    EXPECT_EQ(c->Call(kConexao, "ComitaTransacao").result, true);

    // A reserved quantity below zero: result 2.
    Dml(*c,
        "update PEC_ITEM_REVENDA set QTD_CONTABIL = 20, QTD_NEGOCIACAO = 0, QTD_ALOCADA = -1 where EMPRESA = 1 "
        "and REVENDA = 1 and ITEM_ESTOQUE = 4202");
    EXPECT_EQ(Posta(*c, 7201, "PE1", "C"), 2);
    EXPECT_EQ(Mensagem(*c), "Item [PUB4202] possui quantidade negativa. Verificar!");
    EXPECT_NEAR(Estoque(*c, 4201, "QTD_CONTABIL"), 15, 1e-6);
}

// An error ends with result 3, its message, and the failure dump in the
// server's folder (one file per session, named integrapecas_...); nothing of
// the posting stays.
TEST_F(PostagemTest, ErroResultado3ComArquivoDeFalha) {
    auto c = Sessao();
    namespace fs = std::filesystem;
    const fs::path pasta = dms::TAplicacao::HomeFolder();
    for (const auto& f : fs::directory_iterator(pasta))
        if (f.path().filename().string().rfind("integrapecas", 0) == 0) fs::remove(f.path());

    EXPECT_EQ(Posta(*c, 999999, "PV1", "N"), 3);
    EXPECT_NE(Mensagem(*c).find("999999"), std::string::npos) << Mensagem(*c);
    // A processing date that is not a date is an error too.
    EXPECT_EQ(Posta(*c, 7001, "PV1", "N", "1", 1, "31/31/2026"), 3);
    EXPECT_NEAR(Estoque(*c, 4101, "QTD_CONTABIL"), 40, 1e-6);

    int arquivos = 0;
    std::string conteudo;
    for (const auto& f : fs::directory_iterator(pasta)) {
        if (f.path().filename().string().rfind("integrapecas_", 0) != 0) continue;
        ++arquivos;
        std::ifstream in(f.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        conteudo = ss.str();
    }
    EXPECT_EQ(arquivos, 1);
    EXPECT_EQ(conteudo.rfind("cdsTrNF01: ", 0), 0u) << conteudo;
    EXPECT_NE(conteudo.find("\r\nsdsTrNF02: "), std::string::npos);
    EXPECT_NE(conteudo.find("\r\nsdsTrNF03: "), std::string::npos);
}

// Deleting ("E") a posted entry reverses it and removes the invoice.
TEST_F(PostagemTest, ExclusaoEstornaERemoveANota) {
    auto c = Sessao();
    Peca(*c, 4301, 4, 40.00);
    Nota(*c, 7301, "PE1", {{4301, 6, 66.00}});
    ASSERT_EQ(Posta(*c, 7301, "PE1", "N"), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4301, "QTD_CONTABIL"), 10, 1e-6);
    ASSERT_EQ(Posta(*c, 7301, "PE1", "E"), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4301, "QTD_CONTABIL"), 4, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4301, "VAL_ESTOQUE"), 40.00, 1e-6);
    EXPECT_EQ(Num(*c, "select count(*) from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 7301"), 0);
    EXPECT_EQ(Num(*c, "select count(*) from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 7301"), 0);
}

// The internal-movement column is written once with the net quantity.
TEST_F(PostagemTest, MovimentoInternoAJMIGravadoUmaVez) {
    auto c = Sessao();
    struct Caso {
        int item, numero;
        std::string fechaMovInt;
        double qtdContabil, movInterna;
    };
    // Sale of 2 with 10 in stock and 5 of internal movements.
    const Caso casos[] = {
        {4401, 7401, "S", 10, 5},  // internal-movement invoice of series AJMI: -(-2) + (-2) = unchanged
        {4402, 7402, "N", 8, 3},   // series AJMI alone: the stock and the column move by the stock sign
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.item);
        Peca(*c, k.item, 10, 100.00, 1, true, ", QTD_MOV_INTERNA", ", 5");
        Nota(*c, k.numero, "PV1", {{k.item, 2, 20.00}}, "AJMI", 1, "CURRENT_DATE", ", NF_FECHA_MOV_INT",
             ", '" + k.fechaMovInt + "'");
        ASSERT_EQ(Posta(*c, k.numero, "PV1", "N", "AJMI"), 0) << Mensagem(*c);
        EXPECT_NEAR(Estoque(*c, k.item, "QTD_CONTABIL"), k.qtdContabil, 1e-6);
        EXPECT_NEAR(Estoque(*c, k.item, "QTD_MOV_INTERNA"), k.movInterna, 1e-6);
    }
}

// Month tests compare year and month; the demand reset writes the invoice's
// own branch.
TEST_F(PostagemTest, DemandaDoMesAnoEFilial) {
    auto c = Sessao();
    const double hoje = kdt::Date();
    const std::string anoPassado =
        kdt::FormatDateTime("dd/mm/yyyy", kdt::EncodeDate(kdt::Ano(hoje) - 1, kdt::Mes(hoje), 1));
    const std::string anoPassadoSql =
        "'" + kdt::FormatDateTime("yyyy-mm-dd", kdt::EncodeDate(kdt::Ano(hoje) - 1, kdt::Mes(hoje), 1)) + "'";
    // Stale demand of an earlier month: 9 units, 3 occurrences.
    auto demandaVelha = [&](int item, int revenda) {
        Dml(*c, fmt::format("update PEC_ITEM_REVENDA set DEMANDA_MES = 9, DEMANDA_BALCAO = 9, OCORRENCIA_VENDAS = 3 "
                            "where EMPRESA = 1 and REVENDA = {} and ITEM_ESTOQUE = {}",
                            revenda, item));
    };

    // First sale of the month: the counters start from zero.
    Peca(*c, 4501, 10, 100.00);
    demandaVelha(4501, 1);
    Nota(*c, 7501, "PV1", {{4501, 2, 20.00}});
    ASSERT_EQ(Posta(*c, 7501, "PV1", "N"), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4501, "DEMANDA_MES"), 2, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4501, "OCORRENCIA_VENDAS"), 1, 1e-6);
    // A second sale in the month adds without zeroing.
    Nota(*c, 7502, "PV1", {{4501, 3, 30.00}});
    ASSERT_EQ(Posta(*c, 7502, "PV1", "N"), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4501, "DEMANDA_MES"), 5, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4501, "DEMANDA_BALCAO"), 5, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4501, "OCORRENCIA_VENDAS"), 2, 1e-6);

    // The same month number a year ago is another month: no reset, no count.
    Peca(*c, 4502, 10, 100.00);
    demandaVelha(4502, 1);
    Nota(*c, 7503, "PV1", {{4502, 2, 20.00}}, "1", 1, anoPassadoSql);
    ASSERT_EQ(Posta(*c, 7503, "PV1", "N", "1", 1, anoPassado), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4502, "DEMANDA_MES"), 9, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4502, "OCORRENCIA_VENDAS"), 3, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4502, "QTD_CONTABIL"), 8, 1e-6);

    // An invoice of branch 2 (the session is in branch 1) resets branch 2's row.
    Peca(*c, 4503, 10, 100.00);
    Peca(*c, 4503, 10, 100.00, 2, false);
    demandaVelha(4503, 1);
    demandaVelha(4503, 2);
    Nota(*c, 7504, "PV1", {{4503, 2, 20.00}}, "1", 2);
    ASSERT_EQ(Posta(*c, 7504, "PV1", "N", "1", 2), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4503, "DEMANDA_MES", 2), 2, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4503, "OCORRENCIA_VENDAS", 2), 1, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4503, "DEMANDA_MES", 1), 9, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4503, "QTD_CONTABIL", 2), 8, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4503, "QTD_CONTABIL", 1), 10, 1e-6);
}

// Client warehouse ("Z"): a posting creates the month's row with +q; a
// reversal with no row stores 0; an existing row moves with the stock sign.
TEST_F(PostagemTest, ArmazemDoCliente) {
    auto c = Sessao();
    const std::string armazem =
        "select coalesce(sum(QUANTIDADE), -1) from PEC_ITEM_ARMAZEM where EMPRESA = 1 and REVENDA = 1 and "
        "ITEM_ESTOQUE = {} and CLIENTE_ARMAZEM = 12345678909";
    Peca(*c, 4601, 10, 100.00);
    Nota(*c, 7601, "PZ1", {{4601, 3, 30.00}});
    ASSERT_EQ(Posta(*c, 7601, "PZ1", "N"), 0) << Mensagem(*c);
    EXPECT_NEAR(Num(*c, fmt::format(fmt::runtime(armazem), 4601)), 3, 1e-6);
    // The same invoice posted again finds the row and takes from it (exit).
    ASSERT_EQ(Posta(*c, 7601, "PZ1", "N"), 0) << Mensagem(*c);
    EXPECT_NEAR(Num(*c, fmt::format(fmt::runtime(armazem), 4601)), 0, 1e-6);

    Peca(*c, 4602, 10, 100.00);
    Nota(*c, 7602, "PZ1", {{4602, 3, 30.00}});
    ASSERT_EQ(Posta(*c, 7602, "PZ1", "C"), 0) << Mensagem(*c);
    EXPECT_NEAR(Num(*c, fmt::format(fmt::runtime(armazem), 4602)), 0, 1e-6);
    EXPECT_EQ(Num(*c, "select count(*) from PEC_ITEM_ARMAZEM where ITEM_ESTOQUE = 4602 and QUANTIDADE <> 0"), 0);
}

// Guarded moves of the future-delivery quantity on entries, and litigation
// moving the accounting and litigation quantities together.
TEST_F(PostagemTest, EntregaFuturaELitigio) {
    auto c = Sessao();
    struct Caso {
        int item;
        double antes, q, depois;
    };
    // 5 against 3: the guarded statement does not apply; 6 against 7: 1 left;
    // 3 against 3.005: 0.005 becomes 0.
    const Caso casos[] = {{4551, 3, 5, 3}, {4552, 7, 6, 1}, {4553, 3.005, 3, 0}};
    int numero = 7550;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.item);
        Peca(*c, k.item, 10, 100.00, 1, true, ", QTD_ENTREGA_FUTURA", fmt::format(", {}", k.antes));
        Nota(*c, ++numero, "PE1", {{k.item, k.q, 10.0 * k.q}}, "1", 1, "CURRENT_DATE", ", ENCOMENDA_ENTREGA_FUTURA",
             ", 'S'");
        ASSERT_EQ(Posta(*c, numero, "PE1", "N"), 0) << Mensagem(*c);
        EXPECT_NEAR(Estoque(*c, k.item, "QTD_ENTREGA_FUTURA"), k.depois, 1e-6);
        EXPECT_NEAR(Estoque(*c, k.item, "QTD_CONTABIL"), 10 + k.q, 1e-6);
    }

    Peca(*c, 4554, 10, 100.00, 1, true, ", QTD_LITIGIO", ", 5");
    Nota(*c, 7559, "PL1", {{4554, 2, 20.00}});
    ASSERT_EQ(Posta(*c, 7559, "PL1", "N"), 0) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4554, "QTD_CONTABIL"), 8, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4554, "QTD_LITIGIO"), 3, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4554, "ORDEM_TRANSACAO"), 2, 1e-6);
}

// Eight sessions post different invoices of the same item at the same time:
// the item's balance is the sum of their moves. Half post inside their own
// client transaction (retrying after a conflict), half without one.
TEST_F(PostagemTest, OitoSessoesConcorrentes) {
    auto preparo = Sessao();
    Peca(*preparo, 4701, 100, 1000.00);
    constexpr int kSessoes = 8;
    for (int i = 0; i < kSessoes; ++i) Nota(*preparo, 7700 + i, "PE1", {{4701, double(i + 1), 10.0 * (i + 1)}});

    // Each session answers "" when its invoice was posted, else the last message.
    std::vector<std::future<std::string>> tarefas;
    for (int i = 0; i < kSessoes; ++i)
        tarefas.push_back(std::async(std::launch::async, [i]() -> std::string {
            auto c = Sessao();
            const Json params = Params(7700 + i, "PE1", "N");
            std::string ultima;
            for (int tentativa = 0; tentativa < 100; ++tentativa) {
                if (i % 2 == 0) {
                    c->Call(kConexao, "IniciaTransacao");
                    const int r = c->Call(kPeca, "Transaciona_Nota_Fiscal", params).result.get<int>();
                    if (r == 0) return c->Call(kConexao, "ComitaTransacao").result == true ? "" : "commit";
                    ultima = Mensagem(*c);
                    c->Call(kConexao, "RollbackTransacao");
                } else {
                    const int r = c->Call(kPeca, "Transaciona_Nota_Fiscal", params).result.get<int>();
                    if (r == 0) return "";
                    ultima = Mensagem(*c);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return ultima.empty() ? "?" : ultima;
        }));
    for (auto& t : tarefas) EXPECT_EQ(t.get(), "");
    EXPECT_NEAR(Estoque(*preparo, 4701, "QTD_CONTABIL"), 100 + 36, 1e-6);
    EXPECT_NEAR(Estoque(*preparo, 4701, "VAL_ESTOQUE"), 1000.00 + 360.00, 1e-6);
    EXPECT_NEAR(Estoque(*preparo, 4701, "ORDEM_TRANSACAO"), kSessoes, 1e-6);
    EXPECT_EQ(Num(*preparo,
                  "select count(*) from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL between 7700 and 7707 "
                  "and STATUS = 'F'"),
              kSessoes);
}

// Simple-billing invoices move the future quantities of their free-description items.
TEST_F(PostagemTest, NotaSimplesFatura) {
    auto c = Sessao();
    auto nota = [&](int numero, const std::string& entrada, const std::string& saida,
                    const std::vector<std::pair<std::string, double>>& linhas) {
        Dml(*c, fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                            "TIPO_TRANSACAO, CONTADOR, STATUS, NF_SIMPLES_FATURA, NF_SIMPLES_FAT_SAI) values (1, 1, "
                            "{}, '1', 'PE1', 1, 'F', '{}', '{}')",
                            numero, entrada, saida));
        int ordem = 0;
        for (const auto& [codigo, qtd] : linhas)
            Dml(*c, fmt::format("insert into FAT_MOVIMENTO_DESC_LIVRE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
                                "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, TIPO, CODIGO_ITEM, QUANTIDADE) values "
                                "(1, 1, {}, '1', 'PE1', 1, '{}', '{}', {})",
                                numero, ++ordem, codigo, qtd));
    };
    auto posta = [&](int numero, const std::string& sinal) {
        return c
            ->Call(kPeca, "TransacionaNotaSimplesFatura",
                   Json::array({nullptr, 1, 1, std::to_string(numero), "1", "PE1", "1", "INTERBASE", Hoje(), "E", sinal,
                                nullptr}))
            .result;
    };
    Peca(*c, 4801, 0, 0, 1, true, ", QTD_ENTREGA_FUTURA, QTD_VENDA_FUTURA", ", 3, NULL");
    Peca(*c, 4802, 0, 0);

    // Two lines of one code move the item once by the sum.
    nota(7801, "S", "N", {{"PUB4801", 2}, {"PUB4801", 3}, {"NAO-EXISTE", 7}});
    EXPECT_EQ(posta(7801, " + "), true) << Mensagem(*c);
    EXPECT_NEAR(Estoque(*c, 4801, "QTD_ENTREGA_FUTURA"), 8, 1e-6);
    // "-" for more than there is leaves 0, not a negative.
    nota(7802, "S", "N", {{"PUB4801", 10}});
    EXPECT_EQ(posta(7802, "-"), true);
    EXPECT_NEAR(Estoque(*c, 4801, "QTD_ENTREGA_FUTURA"), 0, 1e-6);
    // A null future-sale quantity posted with "+" for 2.5; both flags: only the entry column.
    nota(7803, "N", "S", {{"PUB4801", 2.5}});
    EXPECT_EQ(posta(7803, "+"), true);
    EXPECT_NEAR(Estoque(*c, 4801, "QTD_VENDA_FUTURA"), 2.5, 1e-6);
    nota(7804, "S", "S", {{"PUB4802", 1}});
    EXPECT_EQ(posta(7804, "+"), true);
    EXPECT_NEAR(Estoque(*c, 4802, "QTD_ENTREGA_FUTURA"), 1, 1e-6);
    EXPECT_NEAR(Estoque(*c, 4802, "QTD_VENDA_FUTURA"), 0, 1e-6);
    // A result of 0.004 is stored as 0.
    nota(7805, "N", "S", {{"PUB4801", 2.496}});
    EXPECT_EQ(posta(7805, "-"), true);
    EXPECT_NEAR(Estoque(*c, 4801, "QTD_VENDA_FUTURA"), 0, 1e-6);
    // No free-description lines: true, nothing changes.
    nota(7806, "S", "N", {});
    EXPECT_EQ(posta(7806, "+"), true);
    // A sign other than + or -: false with a message, nothing changed.
    EXPECT_EQ(posta(7801, "*"), false);
    EXPECT_NE(Mensagem(*c).find("Sinal"), std::string::npos);
    EXPECT_NEAR(Estoque(*c, 4801, "QTD_ENTREGA_FUTURA"), 0, 1e-6);
}

}  // namespace
