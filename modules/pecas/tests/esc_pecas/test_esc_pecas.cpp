// The counter-sale and quotation module as the counter screen uses it: the
// server in this process on a loopback port, a fresh embedded demo database
// for the suite and the client library.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

// Three tests seed rows by SQL, call the counter-sale module through the client and compare what
// comes back: the header parameters, an item's description, and the field flags of two record
// sets. The header test also reads the tables again, because that call writes to them as well as
// answering. Each test opens its own session, but the database serves the whole suite, so new
// tests need keys that do not collide with the contacts, items and attendances used here.
constexpr const char* kEsc = "TdmEscPecasServer";

class EscPecasTest : public dms::testing::ModuleSuite {
protected:
    // A session of company 1, branch 1 with the counter-sale module.
    static std::unique_ptr<Client> Sessao() {
        // The module is created with the session, and company and branch are set before a test
        // calls it; the rows seeded below carry the same 1 and 1.
        auto c = Session({{kEsc}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    // ASSERT_TRUE returns from this helper only: a refused statement marks the test as failed, yet
    // the test body goes on with the next line.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // The get throws unless the answer is a JSON string, so numeric columns are compared as text,
    // such as "44".
    static std::string Txt(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }
};

// ===========================================================================
// The screen's header.

TEST_F(EscPecasTest, TheHeaderTakesTheAttendancesSalespersonAndDepartmentOrRecordsTheScreens) {
    auto c = Sessao();
    Dml(*c, "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME) values (1, 1, 771, 'Vendedor Balcão')");
    Dml(*c, "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME) values (1, 1, 777, 'Ana')");
    Dml(*c,
        "insert into GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO, NOME, EXPEDICAO) values (1, 1, 44, "
        "'Peças', 'S')");
    Dml(*c, "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, USUARIO_ABRIU) values (1, 1, 9001, 7)");
    Dml(*c,
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, USUARIO_ABRIU, DEPARTAMENTO) values (1, 1, 9002, 8, "
        "45)");
    Dml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO) values (1, 1, 9001, 'P', 0)");
    Dml(*c,
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO, VENDEDOR) values (1, 1, 9002, "
        "'P', 0, 777)");
    // Quotation 3 goes in before 2, so the 2 expected in p[3] cannot come from taking the first
    // row inserted.
    for (int orcamento : {3, 2})
        Dml(*c, fmt::format("insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO) values (1, 1, 9002, "
                            "{})",
                            orcamento));
    Dml(*c,
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, DES_CONDICAO, TIPO_PAGTO) values (1, 901, "
        "'À vista', 'D')");
    Dml(*c,
        "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, ORIGEM, VALOR) values "
        "(1, 1, 9002, 1, 901, 'P', 50)");
    // The four amounts add up to 10 + 2.5 + 1 + 0.5 = 14, the total expected in p[9];
    // FRETE_POR_CONTA comes back in p[7].
    Dml(*c,
        "insert into FAT_DADO_ADICIONAL (EMPRESA, REVENDA, CONTATO, ORIGEM, VAL_FRETE, VAL_EMBALAGEM, VAL_SEGURO, "
        "VAL_ENCARGOS_FINANCEIROS, FRETE_POR_CONTA) values (1, 1, 9002, 'P', 10, 2.5, 1, 0.5, '1')");
    Dml(*c, "update GER_EMPRESA set INTEGRACAO_SAP = 'S' where EMPRESA = 1");

    const Json vazio = {{"$packet", {{"fields", Json::array()}, {"rows", Json::array()}}}};
    auto povoa = [&](int contato) {
        // The parameters come back by position, so p[n] is the nth argument after the call. Values
        // such as -5, "X" and 99.0 are sent so that a parameter left alone can be told from one
        // that was overwritten.
        return c->Call(kEsc, "PovoaEscPecas", {0, 771, 44, -5, "", "", "", "X", vazio, 99.0, false, 33, contato})
            .params;
    };
    // No salesperson nor department yet: the screen's are recorded.
    Json p = povoa(9001);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[1], 771);
    EXPECT_EQ(p[2], 44);
    EXPECT_EQ(p[3], -5);  // no quotation
    EXPECT_EQ(p[4], "771 - Vendedor Balcão");
    EXPECT_EQ(p[5], "44 - Peças");
    EXPECT_EQ(p[6], "S");
    EXPECT_EQ(p[7], "X");  // no additional values: kept
    EXPECT_EQ(p[8]["$packet"]["rows"].size(), 0u);
    // The 99.0 sent is replaced by 0 even without additional values, unlike the "X" before it,
    // which stays.
    EXPECT_DOUBLE_EQ(p[9].get<double>(), 0);
    EXPECT_EQ(p[10], true);
    // Concatenating with a null gives null in standard SQL, so this text needs both columns
    // filled: salesperson 771 and the 33 sent as the twelfth argument.
    EXPECT_EQ(Txt(*c,
                  "select VENDEDOR || '/' || USUARIO from OFI_ATENDIMENTO where EMPRESA = 1 and REVENDA = 1 and "
                  "CONTATO = 9001"),
              "771/33");
    EXPECT_EQ(Txt(*c, "select DEPARTAMENTO from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = 9001"),
              "44");

    // The attendance's own salesperson, a department that does not exist.
    p = povoa(9002);
    EXPECT_EQ(p[0], 8);
    // The screen sends 771 again, but the 777 already on the attendance wins.
    EXPECT_EQ(p[1], 777);
    EXPECT_EQ(p[2], 45);
    EXPECT_EQ(p[3], 2);
    EXPECT_EQ(p[4], "777 - Ana");
    // Department 45 keeps its number in p[2], while its description comes back empty and its flag
    // as "N".
    EXPECT_EQ(p[5], "");
    EXPECT_EQ(p[6], "N");
    EXPECT_EQ(p[7], "1");
    EXPECT_DOUBLE_EQ(p[9].get<double>(), 14);
    const Json& formas = p[8]["$packet"];
    ASSERT_EQ(formas["rows"].size(), 1u);
    EXPECT_EQ(formas["rows"][0][0], 901);
    EXPECT_EQ(formas["rows"][0][3], "À vista");
    // With a salesperson already present nothing is recorded, so the 33 sent must not appear;
    // coalesce turns the unset user into 0.
    EXPECT_EQ(Txt(*c,
                  "select coalesce(USUARIO, 0) from OFI_ATENDIMENTO where EMPRESA = 1 and REVENDA = 1 and "
                  "CONTATO = 9002"),
              "0");
    EXPECT_EQ(Txt(*c, "select DEPARTAMENTO from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = 9002"),
              "45");
}

TEST_F(EscPecasTest, AnItemsDescriptionIsEmptyWhenTheItemDoesNotExist) {
    auto c = Sessao();
    Dml(*c,
        "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 9151, 'Junta do "
        "cabeçote')");
    EXPECT_EQ(Answer(*c, kEsc, "Descricao_Item", {9151}), "Junta do cabeçote");
    EXPECT_EQ(Answer(*c, kEsc, "Descricao_Item", {424242}), "");
}

TEST_F(EscPecasTest, CounterLinesAreWrittenBackByKeyWithoutTheItemsColumns) {
    auto c = Sessao();
    Dml(*c,
        "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, BASE_PIS) values "
        "(1, 9201, 'JC-1', 'Junta', 100)");
    // Both attendances hold the same item and order, so a query that ignored the attendance would
    // return two rows instead of one.
    for (int atendimento : {501, 502})
        Dml(*c, fmt::format("insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ITEM_ESTOQUE, ORDEM, "
                            "QUANTIDADE, VAL_TOTAL) values (1, 1, {}, 9201, 1, 2, 20)",
                            atendimento));
    auto flags = [](const dms::client::DataPacket& p, const std::string& campo) {
        for (const auto& f : p.fields)
            if (f.name == campo) return f.flags;
        // A missing field also yields an empty list, which would satisfy the checks for no flags
        // below; the explicit failure keeps a renamed or dropped column from passing.
        ADD_FAILURE() << campo;
        return std::vector<std::string>{};
    };
    const auto linhas = c->GetRecords(kEsc, "dspPecaBalcao", {{"Empresa", 1}, {"Revenda", 1}, {"NroAtendimento", 501}});
    ASSERT_EQ(linhas.rows.size(), 1u);
    EXPECT_EQ(flags(linhas, "ORDEM"), (std::vector<std::string>{"update", "where", "key"}));
    // BASE_PIS was seeded on the item, not on the counter line, so it must carry no flags; the key
    // column above carries all three, compared in that order.
    EXPECT_TRUE(flags(linhas, "BASE_PIS").empty());
    const auto impostos =
        c->GetRecords(kEsc, "dspImpostosDevolucoes", {{"Empresa", 1}, {"Revenda", 1}, {"Atende_Balcao", 502}});
    ASSERT_EQ(impostos.rows.size(), 1u);
    EXPECT_EQ(flags(impostos, "ATENDE_BALCAO"), (std::vector<std::string>{"update", "where", "key"}));
    EXPECT_TRUE(flags(impostos, "ITEM_ESTOQUE_PUB").empty());
    EXPECT_TRUE(flags(impostos, "DES_ITEM_ESTOQUE").empty());
}

}  // namespace
