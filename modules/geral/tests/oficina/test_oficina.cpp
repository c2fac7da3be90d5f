// Workshop part lines and the look-ups of the general module, called over
// loopback TCP as a desktop client calls them, on a fresh embedded demo
// database (company 1, branches 1 and 2). Each test adds the rows it needs
// with numbers of its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/restaura_linhas.h"
#include "kdt/log.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

// Chama sends its calls to the first server class. The second holds session state: company,
// branch, brand and the two-taxation switch are set through it before the call under test.
constexpr const char* kGeral = "TdmGeralServer";
constexpr const char* kAplicacao = "TAplicacaoServer";

// The helpers are static and take the client as an argument, so a test holds its own session in a
// local variable and nothing is stored in the fixture between calls.
class OficinaTest : public dms::testing::ModuleSuite {
protected:
    // Company 1 and branch 1 are set here because calls such as AchouDirNFe and
    // EncerrarOSPorSolicitacaoScania pass neither. The tests edit the rows of that company and
    // branch and expect the answer to follow them.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{kGeral, Json::array({""})}});
        c->Call(kAplicacao, "SetEmpresa", {1});
        c->Call(kAplicacao, "SetRevenda", {1});
        return c;
    }
    // Returns just the result. A test that also needs the parameters the server writes back has to
    // use Client::Call directly and read params.
    static Json Chama(Client& c, const std::string& metodo, Json params) {
        return c.Call(kGeral, metodo, std::move(params)).result;
    }
    // A decimal written by the server with a comma.
    static double Decimal(std::string v) {
        // In the C locale std::stod stops at a comma without an error, so "45,9" would come back
        // as 45 and the fraction would be lost.
        for (char& ch : v)
            if (ch == ',') ch = '.';
        return std::stod(v);
    }
    // A failed ASSERT leaves this helper, not the test that called it: the test is marked as
    // failed but its later steps still run. The SQL text is added to the message to show which
    // statement it was.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // The value must arrive as a JSON string, since get<std::string>() throws on null. Queries
    // over a column or a sum that may be null therefore wrap it in coalesce.
    static std::string Valor(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }
    // For quantities and balances. It converts the comma as Decimal does, and std::stod throws if
    // the text is empty.
    static double Numero(Client& c, const std::string& sql) {
        std::string v = Valor(c, sql);
        for (char& ch : v)
            if (ch == ',') ch = '.';
        return std::stod(v);
    }
};

// --- a requested part becomes a service-order line ---------------------------

TEST_F(OficinaTest, GravaPecaPendenteOSGravaLinhaEOrcaEstoque) {
    auto c = Sessao();
    Dml(*c,
        "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values "
        "(1, 97101, 'OF97101', 'Peça da oficina')");
    // The budgeted quantity starts at 1 instead of 0, so the final 7.5 proves that the calls add
    // to the stored value. Overwriting it or starting from zero would give 6.5 at most.
    Dml(*c,
        "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE) "
        "values (1, 1, 97101, 20, 1, 200)");
    // The salesman (77) is stored here and the service type ('MEC') on the request below, not on
    // the part line. The order line is later expected to carry both, so these parent rows are
    // needed.
    Dml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR) values (1, 1, 97101, 77)");
    Dml(*c,
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO) values "
        "(1, 1, 97101, 1, 'MEC')");
    // Line 1 without kit and without INDTOT; line 2 of kit 5 with INDTOT 0;
    // line 3 of kit 0 (no kit).
    Dml(*c,
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, PER_DESCONTO, TIPO_DESCONTO) "
        "values (1, 1, 97101, 1, 1, 1, 97101, 2, 45.9, 1.5, 3.2679, 'P')");
    Dml(*c,
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, PER_DESCONTO, KIT, INDTOT) "
        "values (1, 1, 97101, 1, 1, 2, 97101, 3.5, 10, 0, 0, 5, 0)");
    Dml(*c,
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, KIT) "
        "values (1, 1, 97101, 1, 1, 3, 97101, 1, 10, 0)");

    // The fifth argument picks the requested line and the sixth is the service order that receives
    // it. The three calls go in request order, which the consecutive numbers checked below rely
    // on.
    EXPECT_TRUE(Chama(*c, "GravaPecaPendenteOS", {1, 1, 97101, 1, 1, 97811, nullptr}).get<bool>());
    EXPECT_TRUE(Chama(*c, "GravaPecaPendenteOS", {1, 1, 97101, 1, 2, 97811, nullptr}).get<bool>());
    EXPECT_TRUE(Chama(*c, "GravaPecaPendenteOS", {1, 1, 97101, 1, 3, 97811, nullptr}).get<bool>());

    // Consecutive line numbers per service order.
    const int primeira = std::stoi(Valor(*c, "select min(NRO_LANCAMENTO) from OFI_PECA_OS where NRO_OS = 97811"));
    // The first number is read from the table instead of being taken as 1, so the test demands
    // consecutive numbers without fixing where they start. With three lines the highest must be
    // the first plus 2.
    EXPECT_EQ(Valor(*c, "select max(NRO_LANCAMENTO) from OFI_PECA_OS where NRO_OS = 97811"),
              std::to_string(primeira + 2));
    // Finds the order line by the number of the requested line it came from, not by its own
    // number. The field may be any SQL expression, so several columns can be joined and compared
    // at once; a null among them makes the whole text null.
    auto linha = [&](int lancamentoSol, const std::string& campo) {
        return Valor(*c, "select " + campo +
                             " from OFI_PECA_OS where EMPRESA = 1 and REVENDA = 1 and NRO_OS = 97811 "
                             "and NRO_LANCAMENTO_SOL = " +
                             std::to_string(lancamentoSol));
    };
    EXPECT_EQ(linha(1, "NRO_LANCAMENTO"), std::to_string(primeira));
    EXPECT_EQ(linha(2, "NRO_LANCAMENTO"), std::to_string(primeira + 1));
    EXPECT_EQ(linha(1, "coalesce(KIT, -99)"), "-99");
    EXPECT_EQ(linha(2, "KIT"), "5");
    EXPECT_EQ(linha(3, "coalesce(KIT, -99)"), "-99");
    EXPECT_EQ(linha(1, "CONTATO || '/' || NRO_SOLICITACAO || '/' || ITEM_ESTOQUE || '/' || VENDEDOR"),
              "97101/1/97101/77");
    EXPECT_EQ(linha(1, "trim(TIPO_SERVICO) || '/' || TIPO_LANCAMENTO || '/' || TIPO_ATENDIMENTO || '/' || SITUACAO"),
              "MEC/1/1/A");
    EXPECT_EQ(linha(1, "TIPO_DESCONTO || '/' || INDTOT"), "P/1");
    EXPECT_EQ(linha(2, "INDTOT"), "0");
    EXPECT_NEAR(Decimal(linha(1, "QUANTIDADE")), 2, 1e-9);
    EXPECT_NEAR(Decimal(linha(2, "QUANTIDADE")), 3.5, 1e-9);
    EXPECT_NEAR(Decimal(linha(1, "VAL_UNITARIO")), 45.9, 1e-9);
    EXPECT_NEAR(Decimal(linha(1, "VAL_DESCONTO")), 1.5, 1e-9);
    EXPECT_NEAR(Decimal(linha(1, "PER_DESCONTO")), 3.2679, 1e-9);
    // Budgeted stock: 1 + 2 + 3.5 + 1.
    EXPECT_NEAR(Numero(*c,
                       "select QTD_ORCADA from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and "
                       "ITEM_ESTOQUE = 97101"),
                7.5, 1e-9);

    // A requested part that does not exist: False, nothing written.
    EXPECT_FALSE(Chama(*c, "GravaPecaPendenteOS", {1, 1, 97101, 1, 99, 97811, nullptr}).get<bool>());
    // Still the three lines from the calls above, so the call that answered False added none.
    EXPECT_EQ(Valor(*c, "select count(*) from OFI_PECA_OS where NRO_OS = 97811"), "3");
}

// Covers two causes of failure, a missing stock row and a budget below zero. In both the client
// must get a ServerError and the order must be left without a line, because a line without its
// budget movement would make the two tables disagree.
TEST_F(OficinaTest, GravaPecaPendenteOSNaoDeixaLinhaQuandoOEstoqueFalha) {
    auto c = Sessao();
    // A part without stock row in the branch: the budget movement is refused.
    Dml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR) values (1, 1, 97102, 77)");
    Dml(*c,
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO) values "
        "(1, 1, 97102, 1, 'MEC')");
    Dml(*c,
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO) values (1, 1, 97102, 1, 1, 1, 97192, 2, 10)");
    EXPECT_THROW(Chama(*c, "GravaPecaPendenteOS", {1, 1, 97102, 1, 1, 97812, nullptr}), ServerError);
    EXPECT_EQ(Valor(*c, "select count(*) from OFI_PECA_OS where NRO_OS = 97812"), "0");

    // A budget that would turn negative is refused too, and leaves no line.
    Dml(*c,
        "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values "
        "(1, 97103, 'OF97103', 'Peça devolvida')");
    Dml(*c,
        "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE) "
        "values (1, 1, 97103, 5, 0, 50)");
    // With a budget of 0, a quantity of -3 would give 0 - 3 = -3. The stock row exists this time,
    // so the negative result is the only difference from an acceptable movement.
    Dml(*c,
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO) values (1, 1, 97102, 1, 1, 2, 97103, -3, 10)");
    EXPECT_THROW(Chama(*c, "GravaPecaPendenteOS", {1, 1, 97102, 1, 2, 97812, nullptr}), ServerError);
    EXPECT_EQ(Valor(*c, "select count(*) from OFI_PECA_OS where NRO_OS = 97812"), "0");
    // The refused movement must leave the budget at 0 as well. Counting the lines alone would not
    // show a movement that had stayed behind.
    EXPECT_NEAR(Numero(*c, "select QTD_ORCADA from PEC_ITEM_REVENDA where ITEM_ESTOQUE = 97103"), 0, 1e-9);
}

// Here the session already has a transaction open when the calls are made. A failing call must
// undo its own work and not that of the successful call before it.
TEST_F(OficinaTest, GravaPecaPendenteOSNaTransacaoDaSessaoDesfazSoAPropriaFalha) {
    auto c = Sessao();
    Dml(*c,
        "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values "
        "(1, 97104, 'OF97104', 'Peça em transação')");
    Dml(*c,
        "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE) "
        "values (1, 1, 97104, 10, 0, 100)");
    Dml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR) values (1, 1, 97104, 77)");
    Dml(*c,
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO) values "
        "(1, 1, 97104, 1, 'MEC')");
    Dml(*c,
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO) values (1, 1, 97104, 1, 1, 1, 97104, 2, 10)");
    // The second line would take the budget below zero.
    Dml(*c,
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO) values (1, 1, 97104, 1, 1, 2, 97104, -5, 10)");

    // Opened on the same client that makes the calls below, so both run within this session's
    // transaction. ASSERT is used because the rest of the test means nothing without it.
    ASSERT_TRUE(c->Call("TdmConexaoServer", "IniciaTransacao").result.get<bool>());
    EXPECT_TRUE(Chama(*c, "GravaPecaPendenteOS", {1, 1, 97104, 1, 1, 97813, nullptr}).get<bool>());
    // The first call raised the budget from 0 to 2. This one would take it to 2 - 5 = -3 and is
    // refused, though its sign alone is no reason: the limit is the resulting budget.
    EXPECT_THROW(Chama(*c, "GravaPecaPendenteOS", {1, 1, 97104, 1, 2, 97813, nullptr}), ServerError);
    // Commits only if the failure left the transaction open, so the test does not depend on which
    // of the two happens. The checks below then read what was finally kept.
    if (c->Call("TdmConexaoServer", "EmTransacao").result.get<bool>())
        ASSERT_TRUE(c->Call("TdmConexaoServer", "ComitaTransacao").result.get<bool>());
    // Whatever the session's transaction kept, lines and budget agree and
    // the failed line left nothing.
    EXPECT_EQ(Valor(*c, "select count(*) from OFI_PECA_OS where NRO_OS = 97813 and NRO_LANCAMENTO_SOL = 2"), "0");
    // The sum over no rows is null, which Valor cannot read as a string. With coalesce a lost
    // first line shows up as 0 and fails the comparison below instead of throwing.
    const double linhas = Numero(*c, "select coalesce(sum(QUANTIDADE), 0) from OFI_PECA_OS where NRO_OS = 97813");
    EXPECT_NEAR(Numero(*c,
                       "select QTD_ORCADA from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and "
                       "ITEM_ESTOQUE = 97104"),
                linhas, 1e-9);
    EXPECT_NEAR(linhas, 2, 1e-9);  // the first line survives its neighbour's failure
}

// --- two-taxation stock of service-order parts ---------------------------------

TEST_F(OficinaTest, DevolucaoEExclusaoDevolvemSaldoDuasTributacoes) {
    // The balance is followed through the whole test: 10 at the start, 12 after a return of 2, 15
    // after the removal. Each step builds on the one before, so the calls cannot be reordered
    // without new numbers.
    auto c = Sessao();
    Dml(*c,
        "insert into PEC_PECA_DUAS_TRIBUTACOES (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM_ITEM_NF, ITEM_ESTOQUE, QTDE_SALDO) values "
        "(1, 1, 97551, '1', 'E21', 1, 1, 97201, 10)");
    // Four units, of which one has already been returned, leave three still on the order.
    // Different values for the two columns let the test tell the remaining quantity from the full
    // one.
    Dml(*c,
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
        "ITEM_ESTOQUE, QUANTIDADE, QTD_DEVOLVIDA) values (1, 1, 97821, 1, 97201, 1, 97201, 4, 1)");
    // This link leads from an order line to the invoice item whose balance it used. The seven
    // columns ending in _E must match the key of the balance row inserted above, or there would be
    // no balance to give back to.
    Dml(*c,
        "insert into OFI_PECA_OS_MAISTRIB (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
        "EMPRESA_NOTA_FISCAL_E, REVENDA_NOTA_FISCAL_E, NUMERO_NOTA_FISCAL_E, SERIE_NOTA_FISCAL_E, "
        "TIPO_TRANSACAO_E, CONTADOR_E, ORDEM_ITEM_NF_E) values (1, 1, 97821, 1, 97201, 1, 1, 1, 97551, '1', "
        "'E21', 1, 1)");
    const std::string saldo = "select QTDE_SALDO from PEC_PECA_DUAS_TRIBUTACOES where NUMERO_NOTA_FISCAL = 97551";
    const std::string links = "select count(*) from OFI_PECA_OS_MAISTRIB where CONTATO = 97201";

    // Without two-taxation stock both answer True and change nothing.
    c->Call(kAplicacao, "SetBiTributacao", {false});
    // The same arguments are used again once the switch is on, so the switch alone accounts for
    // the different outcome. The link must also survive this removal, as the later one depends on
    // it.
    EXPECT_TRUE(Chama(*c, "DevolveItemOS", {1, 1, 97201, 1, 1, 2.0}).get<bool>());
    EXPECT_TRUE(Chama(*c, "ExclusaoItemOS", {1, 1, 97201, 1, 1}).get<bool>());
    EXPECT_NEAR(Numero(*c, saldo), 10, 1e-9);
    EXPECT_EQ(Valor(*c, links), "1");

    // From here on the calls change the balance. The switch belongs to the application object of
    // the server and is not an argument of the calls.
    c->Call(kAplicacao, "SetBiTributacao", {true});
    // A return gives the returned quantity back.
    EXPECT_TRUE(Chama(*c, "DevolveItemOS", {1, 1, 97201, 1, 1, 2.0}).get<bool>());
    EXPECT_NEAR(Numero(*c, saldo), 12, 1e-9);
    // A line of another request is not touched.
    EXPECT_TRUE(Chama(*c, "DevolveItemOS", {1, 1, 97201, 2, 0, 5.0}).get<bool>());
    EXPECT_NEAR(Numero(*c, saldo), 12, 1e-9);
    // The removal gives back the remaining quantity (4 - 1) and drops the link.
    EXPECT_TRUE(Chama(*c, "ExclusaoItemOS", {1, 1, 97201, 1, 0}).get<bool>());
    EXPECT_NEAR(Numero(*c, saldo), 15, 1e-9);
    EXPECT_EQ(Valor(*c, links), "0");
    // Switches two-taxation stock off again, the state in which the first half of the test ran.
    c->Call(kAplicacao, "SetBiTributacao", {false});
}

// --- workshop switches ----------------------------------------------------------

TEST_F(OficinaTest, EncerrarOSPorSolicitacaoSoParaScania) {
    auto c = Sessao();
    Dml(*c, "update OFI_PARAMETRO set ENCERRAR_OS_POR_SOLICITACAO = 'S' where EMPRESA = 1 and REVENDA = 1");
    // An update that finds no row succeeds without doing anything. The row is added when it is
    // missing, otherwise the updates in the loop would have no effect and the 'S' cases would not
    // test the parameter.
    if (Valor(*c, "select count(*) from OFI_PARAMETRO where EMPRESA = 1 and REVENDA = 1") == "0")
        Dml(*c, "insert into OFI_PARAMETRO (EMPRESA, REVENDA, ENCERRAR_OS_POR_SOLICITACAO) values (1, 1, 'S')");
    struct Caso {
        const char* marca;
        const char* parametro;
        bool esperado;
    };
    // Only brand and parameter together give true. A null parameter counts as no, and the brand is
    // compared with case, so "sca" is refused although the parameter is 'S'.
    const std::vector<Caso> casos{
        {"SCA", "S", true}, {"SCA", "N", false}, {"SCA", nullptr, false},
        {"VW", "S", false}, {"sca", "S", false}, {"", "S", false},
    };
    for (const auto& k : casos) {
        // Null has to be written without quotes, because 'null' would be stored as text. That is
        // why the literal is put together here.
        Dml(*c, std::string("update OFI_PARAMETRO set ENCERRAR_OS_POR_SOLICITACAO = ") +
                    (k.parametro ? std::string("'") + k.parametro + "'" : std::string("null")) +
                    " where EMPRESA = 1 and REVENDA = 1");
        c->Call(kAplicacao, "SetMarca", {k.marca});
        EXPECT_EQ(Chama(*c, "EncerrarOSPorSolicitacaoScania", Json::array()).get<bool>(), k.esperado)
            << k.marca << " " << (k.parametro ? k.parametro : "null");
    }
    // Clears the brand that the last cases left in the application object.
    c->Call(kAplicacao, "SetMarca", {""});
}

TEST_F(OficinaTest, VeiculoPossuiOSInternaAbertaListaAsOrdensQueBloqueiam) {
    auto c = Sessao();
    Dml(*c,
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, BLOQUEAR_TRAN_OS_INT_ABERTA) values "
        "(1, 'BQ1', 'S')");
    Dml(*c,
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, BLOQUEAR_TRAN_OS_INT_ABERTA) values "
        "(1, 'LV1', 'N')");
    Dml(*c, "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO) values (1, 'LV2')");
    // Set to null explicitly, because a column left out of an insert may be filled by a default
    // and the case would then not test null.
    Dml(*c, "update FAT_TIPO_TRANSACAO set BLOQUEAR_TRAN_OS_INT_ABERTA = null where TIPO_TRANSACAO = 'LV2'");
    const char* chassi = "9BWOFICINA0000001";
    // Open internal orders in two branches; a closed one, an external one and
    // an order of another vehicle are not listed.
    const struct {
        // Situations "0" and "1" both count as open and "2" as closed. Internal service 1 and 8
        // both count as internal and 0 as external, so the check is not for the value 1 alone.
        int revenda, contato, os;
        const char* situacao;
        int interno;
        const char* chassi;
    } ordens[] = {
        {1, 97301, 97731, "0", 1, chassi},
        {2, 97302, 97732, "1", 8, chassi},
        {1, 97303, 97733, "2", 1, chassi},
        {1, 97304, 97734, "0", 0, chassi},
        {1, 97305, 97735, "0", 1, "9BWOUTRO00000001"},
    };
    for (const auto& o : ordens) {
        // The chassis is stored on the attendance and the situation on the order. The contact
        // number joins the two, so each case needs both rows with the same contact.
        Dml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI) values (1, " +
                    std::to_string(o.revenda) + ", " + std::to_string(o.contato) + ", '" + o.chassi + "')");
        Dml(*c,
            "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_INTERNO) "
            "values (1, " +
                std::to_string(o.revenda) + ", " + std::to_string(o.os) + ", " + std::to_string(o.contato) + ", '" +
                o.situacao + "', " + std::to_string(o.interno) + ")");
    }
    struct Caso {
        const char* tipo;
        const char* chassi;
        bool esperado;
        const char* mensagem;
    };
    // The expected text starts with two carriage returns and a heading, then has one carriage
    // return before each "company.branch | order". The order of branch 2 is listed although the
    // session works in branch 1, so the search covers the company's other branches. A blank
    // chassis or type answers false with no text.
    const std::vector<Caso> casos{
        {"BQ1", chassi, true, "\r\rEmp.Rev. | O.S.\r1.1 | 97731\r1.2 | 97732"},
        {"LV1", chassi, false, ""},
        {"LV2", chassi, false, ""},  // empty counts as 'N'
        {"BQ1", "9BWSEMORDEM000001", false, ""},
        {"", chassi, false, ""},
        {"BQ1", "  ", false, ""},
        {"XXX", chassi, false, ""},  // unknown type
    };
    for (const auto& k : casos) {
        // The third parameter goes in as "antes" so that an empty text afterwards proves the
        // server cleared it. Call is used instead of Chama because the written-back parameter is
        // needed.
        auto r = c->Call(kGeral, "VeiculoPossuiOSInternaAberta", {k.tipo, k.chassi, "antes"});
        EXPECT_EQ(r.result.get<bool>(), k.esperado) << k.tipo << " " << k.chassi;
        EXPECT_EQ(r.params[2].get<std::string>(), k.mensagem) << k.tipo << " " << k.chassi;
    }
}

// --- customer look-ups -----------------------------------------------------------

TEST_F(OficinaTest, ProcuraClientePorEmailTelefoneENumero) {
    auto c = Sessao();
    Dml(*c,
        "insert into FAT_CLIENTE (CLIENTE, NOME, E_MAIL_CASA, E_MAIL_TRABALHO, DDD_TELEFONE, TELEFONE, "
        "DDD_CELULAR, CELULAR, TIPO_DEPENDENTE) values (97401, 'Ana Titular', 'ana@casa.br', 'ana@firma.br', "
        "'51', '33334444', 51, 999990001, 'T')");
    Dml(*c,
        "insert into FAT_CLIENTE (CLIENTE, NOME, E_MAIL_CASA, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, "
        "TIPO_DEPENDENTE) values (97402, 'Beto Dependente', 'beto@casa.br', '51', '55556666', 51, 999990002, "
        "'D')");
    // Inserted without a dependant type and still expected in the look-ups. Only type 'D' hides a
    // customer here; a missing type does not.
    Dml(*c,
        "insert into FAT_CLIENTE (CLIENTE, NOME, E_MAIL_TRABALHO, DDD_CELULAR, CELULAR) values (97403, "
        "'Caio Sem Tipo', 'caio@firma.br', 11, 988887777)");
    struct Caso {
        const char* casa;
        const char* trabalho;
        int codCli;
        const char* esperado;
    };
    // The customer code names the one to leave out, with 0 leaving out nobody. Either address may
    // match either column, so one that matches nothing does not stop the other from finding a
    // customer. Two empty addresses find nobody, even though many customers have no e-mail.
    const std::vector<Caso> emails{
        {"ana@casa.br", "", 0, "Ana Titular"},
        {"ana@firma.br", "", 0, "Ana Titular"},  // the home e-mail also matches the work column
        {"", "ana@casa.br", 0, "Ana Titular"},
        {"ana@casa.br", "", 97401, ""},  // the customer itself is not another one
        {"beto@casa.br", "", 0, ""},     // dependants are not looked at
        {"x@y.br", "caio@firma.br", 0, "Caio Sem Tipo"},
        {"", "", 0, ""},
        {"' or 1=1 --", "", 0, ""},
    };
    for (const auto& k : emails)
        EXPECT_EQ(Chama(*c, "Procura_Email", {k.casa, k.trabalho, k.codCli}).get<std::string>(), k.esperado)
            << k.casa << " " << k.trabalho << " " << k.codCli;

    struct Fone {
        const char* ddd;
        const char* telefone;
        const char* dddCel;
        const char* celular;
        int codCli;
        const char* esperado;
    };
    // In the fourth case the telephone belongs to customer 97401, who is left out, so the mobile
    // number decides and finds the other customer. Area code and number must both match: 52 with a
    // known number finds nobody.
    const std::vector<Fone> fones{
        {"51", "33334444", "", "", 0, "Ana Titular"},
        {"51", "", "51", "999990001", 0, "Ana Titular"},  // telephone without number: the mobile decides
        {"", "", "11", "988887777", 0, "Caio Sem Tipo"},
        {"51", "33334444", "11", "988887777", 97401, "Caio Sem Tipo"},
        {"51", "55556666", "", "", 0, ""},  // a dependant
        {"52", "33334444", "", "", 0, ""},
        {"", "", "", "", 0, ""},
    };
    for (const auto& k : fones)
        EXPECT_EQ(Chama(*c, "Procura_Telefones", {k.ddd, k.telefone, k.dddCel, k.celular, k.codCli}).get<std::string>(),
                  k.esperado)
            << k.ddd << k.telefone << " " << k.dddCel << k.celular;

    // The search by code does return a dependant, unlike the two searches above. An unknown code
    // gives an empty name, not an error.
    EXPECT_EQ(Chama(*c, "BuscaNomeCliente", {97402}).get<std::string>(), "Beto Dependente");
    EXPECT_EQ(Chama(*c, "BuscaNomeCliente", {-5}).get<std::string>(), "");
}

// The register's duplicate check for the demo's 11- and 14-digit customers:
// both share an e-mail and a telephone, so each finds the other and never
// itself. The customers' own contact columns are put back afterwards.
TEST_F(OficinaTest, ProcuraOutroClienteComCodigosDeOnzeEQuatorzeDigitos) {
    auto c = Sessao();
    const std::vector<std::string> colunas{"E_MAIL_CASA", "E_MAIL_TRABALHO", "DDD_TELEFONE", "TELEFONE"};
    // Declared after the client it refers to, so it is destroyed first, while the session still
    // exists.
    dms::testing::RestauraLinhas restaura(*c);
    // The present values have to be read before the updates below, otherwise the test's own values
    // would be recorded as the ones to put back. Two customers with four columns each give eight
    // statements.
    for (const char* cliente : {"12345678909", "98765432000198"})
        for (const std::string& coluna : colunas)
            restaura.Adiciona(
                "update FAT_CLIENTE set " + coluna + " = " +
                dms::testing::RestauraLinhas::Literal(SqlText(
                    *c, "select " + coluna + " from FAT_CLIENTE where CLIENTE = " + std::string(cliente))) +
                " where CLIENTE = " + cliente);
    // One customer gets the address as home e-mail and the other as work e-mail, so each can only
    // be found if the search looks at both columns.
    Dml(*c, "update FAT_CLIENTE set E_MAIL_CASA = 'frota@exemplo.br', DDD_TELEFONE = '11', TELEFONE = '30304040' "
            "where CLIENTE = 12345678909");
    Dml(*c, "update FAT_CLIENTE set E_MAIL_TRABALHO = 'frota@exemplo.br', DDD_TELEFONE = '11', TELEFONE = '30304040' "
            "where CLIENTE = 98765432000198");

    struct Caso {
        // Both codes are beyond the 32-bit limit of 2147483647, so a narrower type here would
        // change them and the customer would no longer be recognised as itself.
        std::int64_t codCli;
        const char* esperado;
    };
    // Each case holds the code of one customer and the name of the other, so finding the customer
    // itself would fail the comparison.
    for (const Caso k : {Caso{12345678909LL, "Transportadora Exemplo Ltda"},
                         Caso{98765432000198LL, "Maria da Silva"}}) {
        SCOPED_TRACE(k.codCli);
        EXPECT_EQ(Chama(*c, "Procura_Email", {"frota@exemplo.br", "", k.codCli}).get<std::string>(), k.esperado);
        EXPECT_EQ(Chama(*c, "Procura_Email", {"", "frota@exemplo.br", k.codCli}).get<std::string>(), k.esperado);
        EXPECT_EQ(Chama(*c, "Procura_Telefones", {"11", "30304040", "", "", k.codCli}).get<std::string>(), k.esperado);
    }
}

// --- single values for the client --------------------------------------------------

TEST_F(OficinaTest, SelQueryRodaSoUmaLeitura) {
    auto c = Sessao();
    Dml(*c, "insert into FAT_CLIENTE (CLIENTE, NOME) values (97501, 'Cliente Consulta')");
    // A name of three spaces tells a blank value from a null one and from a missing row. All three
    // must read as an empty text.
    Dml(*c, "insert into FAT_CLIENTE (CLIENTE, NOME) values (97502, '   ')");
    const std::string nome = "select NOME from FAT_CLIENTE where CLIENTE = 97501";
    struct Caso {
        std::string sql;
        std::string texto;
        int inteiro;
    };
    // The integer is -1 whenever the value is no number or the statement is refused, and the text
    // is then whatever was read, or empty. One trailing semicolon and leading spaces are accepted,
    // and a semicolon inside a literal does not end the statement. A second statement or a comment
    // causes refusal, even after a valid select.
    const std::vector<Caso> casos{
        {nome, "Cliente Consulta", -1},
        {"  select CLIENTE from FAT_CLIENTE where CLIENTE = 97501 ;", "97501", 97501},
        {"SeLeCt count(*) from FAT_CLIENTE where CLIENTE between 97501 and 97502", "2", 2},
        {"select NOME from FAT_CLIENTE where CLIENTE = 97502", "", -1},  // blank value
        {"select NOME from FAT_CLIENTE where CLIENTE = -1", "", -1},     // no row
        {"select null from FAT_CLIENTE where CLIENTE = 97501", "", -1},  // null value
        {"select ';' from FAT_CLIENTE where CLIENTE = 97501", ";", -1},  // a semicolon in a literal
        {"delete from FAT_CLIENTE where CLIENTE = 97501", "", -1},       // no SELECT
        {"update FAT_CLIENTE set NOME = (select 'x' from RDB$DATABASE) where CLIENTE = 97501", "", -1},
        {"select 1 from RDB$DATABASE; delete from FAT_CLIENTE where CLIENTE = 97501", "", -1},
        {"select 1 from RDB$DATABASE -- comment", "", -1},
        {"", "", -1},
    };
    // Every statement goes through both methods, so each refused one is tried twice. The last
    // check reads the customer's name again, which would be missing or changed if any of them had
    // run.
    for (const auto& k : casos) {
        EXPECT_EQ(Chama(*c, "SelQueryStr", {k.sql}).get<std::string>(), k.texto) << k.sql;
        EXPECT_EQ(Chama(*c, "SelQueryInt", {k.sql}).get<int>(), k.inteiro) << k.sql;
    }
    // The refused statements changed nothing.
    EXPECT_EQ(Valor(*c, nome), "Cliente Consulta");
}

// --- NF-e folder and the libraries beside the server ----------------------------------

TEST_F(OficinaTest, AchouDirNFeConfereAPastaDaRevenda) {
    auto c = Sessao();
    const std::string existe = (std::filesystem::temp_directory_path() / "oficina_nfe_ok").string();
    std::filesystem::create_directories(existe);
    // Derived from the existing folder and never created, so the two paths differ just in whether
    // they exist.
    const std::string falta = existe + "_nao_existe";
    struct Caso {
        const char* usaNfe;
        std::string pasta;
        bool esperado;
        std::string devolvida;
    };
    // A branch that does not use NF-e answers true without regard to the folder, here a missing
    // one. When the folder is missing its path is handed back, and an empty path also answers
    // false but has nothing to hand back.
    const std::vector<Caso> casos{
        {"N", falta, true, ""},
        {"S", existe, true, ""},
        {"S", falta, false, falta},
        {"S", "", false, ""},
    };
    for (const auto& k : casos) {
        Dml(*c, std::string("update GER_REVENDA set USA_NFE = '") + k.usaNfe + "', PASTA_NFE_EMITIDA = '" + k.pasta +
                    "' where EMPRESA = 1 and REVENDA = 1");
        // The parameter starts as "antes", so an empty text in the true cases shows that the
        // server overwrote it.
        auto r = c->Call(kGeral, "AchouDirNFe", {"antes"});
        EXPECT_EQ(r.result.get<bool>(), k.esperado) << k.usaNfe << " " << k.pasta;
        EXPECT_EQ(r.params[0].get<std::string>(), k.devolvida) << k.usaNfe << " " << k.pasta;
    }
    // The branch row is shared demo data, so NF-e is switched off and the folder cleared to keep
    // the last case from staying in it.
    Dml(*c, "update GER_REVENDA set USA_NFE = 'N', PASTA_NFE_EMITIDA = null where EMPRESA = 1 and REVENDA = 1");
    std::filesystem::remove(existe);
}

TEST_F(OficinaTest, ListaDLLListaBibliotecasComHoraGravada) {
    namespace fs = std::filesystem;
    auto c = Sessao();
    // The files are created beside the test's own executable, because the server is expected to
    // list that same folder.
    const fs::path pasta = kdt::ExecutableFolder();
    // 2024-03-05 14:07:09 UTC, written as stored.
    const auto quando =
        std::chrono::file_clock::from_sys(std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} +
                                          std::chrono::hours{14} + std::chrono::minutes{7} + std::chrono::seconds{9});
    // The extension is matched without regard to case, and .bpl counts as a library too. The third
    // name has a fitting extension but begins with a dot and is left out; the fourth has the wrong
    // extension.
    const std::vector<std::string> nomes{"oficina_teste_a.DLL", "oficina_teste_b.bpl", ".oficina_teste_c.dll",
                                         "oficina_teste_d.txt"};
    for (const auto& n : nomes) {
        // The temporary stream is closed at the end of this statement. The time must be set after
        // that, since writing the content would replace it with the current time.
        std::ofstream(pasta / n) << "x";
        fs::last_write_time(pasta / n, quando);
    }
    const std::string lista = Chama(*c, "ListaDLL", Json::array()).get<std::string>();
    // Removed before the checks, so the folder is clear of them whatever the comparisons say.
    for (const auto& n : nomes) fs::remove(pasta / n);

    // Searching backwards from position 0 can only match at the very start, so this demands that
    // the list begins with the heading.
    EXPECT_EQ(lista.rfind("DLL da pasta Server " + pasta.string() + "\n", 0), 0u) << lista;
    // The line breaks on both sides make this a whole line, name and time with nothing added. The
    // time is written day first and must equal the UTC time set above, without a shift to local
    // time.
    EXPECT_NE(lista.find("\noficina_teste_a.DLL|05/03/2024 14:07:09\n"), std::string::npos) << lista;
    EXPECT_NE(lista.find("\noficina_teste_b.bpl|05/03/2024 14:07:09\n"), std::string::npos) << lista;
    EXPECT_EQ(lista.find("oficina_teste_c"), std::string::npos) << lista;
    EXPECT_EQ(lista.find("oficina_teste_d"), std::string::npos) << lista;
}

}  // namespace
