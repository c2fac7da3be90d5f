// Reopening a closed service order: the lines, requests, budget, attendance,
// contact and order type of every order invoiced together go back to open,
// the parts of a parts invoice are allocated again and the fiscal record of
// the closing goes away.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "pacote_teste.h"

namespace {

using Json = nlohmann::json;
using namespace dms::oficina::teste;

// Session opening, remote calls and the lookup of the module object in the session share this one
// name, so the three stay in step.
constexpr const char* kOficina = "TdmOficinaServer";

// Turns a number into text for splicing into SQL. The statements are built by plain concatenation,
// which works here because the values spliced in are constants of this file.
std::string N(int v) { return std::to_string(v); }

// A closed reception with its order (external type closed), grouped into the
// revision invoice of contact `grupo`.
std::vector<std::string> Fechada(int contato, int grupo) {
    // The contact number also serves as order number and invoice number: Fechada(9302, 9301) makes
    // contact 9302, order 9302 and invoice 9302. Later queries rely on this when they filter by
    // NRO_OS with a contact number.
    const std::string c = N(contato);
    // Each row that a reopening must change has a neighbour that it must leave alone: budget 1 in
    // state 9 beside budget 2 in state 8, external requests in 9 beside one in 8, and warranty
    // request 3 with its own service and part lines. Changing a state, a type or an amount here
    // changes the strings the tests expect.
    return {
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, USUARIO_ABRIU, CLIENTE, FORMA_CONTATO) values "
        "(1, 1, " + c + ", 'F', 3, 12345678909, 2)",
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, CHASSI) values (1, 1, " + c +
            ", 9, '9BWZZZ377VT004251')",
        "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, SITUACAO) values (1, 1, " + c + ", 1, 9)",
        "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, SITUACAO) values (1, 1, " + c + ", 2, 8)",
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
        "TIPO_SERVICO_OS, TIPO_SERVICO, NUMERO_COO) values (1, 1, " + c + ", 1, 1, 9, 'E', '1', 55)",
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
        "TIPO_SERVICO_OS, TIPO_SERVICO) values (1, 1, " + c + ", 2, 2, 8, 'E', '1')",
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
        "TIPO_SERVICO_OS, TIPO_SERVICO) values (1, 1, " + c + ", 3, 3, 9, 'G', '2')",
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
        "TIPO_SERVICO_OS, TIPO_SERVICO, GAR_RECALL_FCA) values (1, 1, " + c + ", 4, 4, 9, 'E', '1', 'S')",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, "
        "SERVICO_INTERNO, SERVICO_GARANTIA, SERVICO_REVISAO, DTA_FIM_EXTERNO, USU_FECHAMENTO_EXT, DTA_FECHAMENTO_EXT, "
        "PER_RENTABILIDADE_PECAS, DTA_ENCERRAMENTO, DTA_HORA_ENCERRAMENTO, CUPOM_REVISAO_HONDA, "
        "CONTATO_NFREVISAO_HONDA) values (1, 1, " + c + ", " + c + ", 9, 9, 0, 9, 0, '2026-12-10', 3, "
        "'2026-12-10 10:00:00', 12.5, '2026-12-10', '2026-12-10 10:00:00', 'CUP', " + N(grupo) + ")",
        // Service lines: external and warranty, invoiced.
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, SERVICO, "
        "TIPO_SERVICO, VAL_SERVICO, VAL_DESCONTO, VAL_DESCONTO_FRANQUIA, SITUACAO, ORDEM_NFSE_DESTE_SERVICO) values "
        "(1, 1, " + c + ", 1, " + c + ", 1, 100, 1, 90, 10, 4, 'N', 7)",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, SERVICO, "
        "TIPO_SERVICO, VAL_SERVICO, VAL_DESCONTO, VAL_DESCONTO_FRANQUIA, SITUACAO) values (1, 1, " + c +
            ", 2, " + c + ", 3, 101, 2, 150, 5, 1, 'N')",
        // Part lines: item 1 twice, item 3 on the recall request, item 2 warranty.
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, VAL_DESCONTO_FRANQUIA, VAL_IPI, PER_IPI, VAL_FRETE, VAL_SEGURO, "
        "VAL_EMBALAGEM, VAL_ENCARGOS_FINANCEIROS, TIPO_SERVICO, TIPO_LANCAMENTO, SITUACAO) values (1, 1, " + c +
            ", 1, " + c + ", 1, 1, 2, 45.9, 3, 1, 4.5, 10, 1, 2, 3, 4, '1', 1, 'N')",
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO, TIPO_LANCAMENTO, SITUACAO) values (1, 1, " + c +
            ", 2, " + c + ", 1, 1, 1.5, 45.9, 0, '1', 2, 'N')",
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO, TIPO_LANCAMENTO, SITUACAO) values (1, 1, " + c +
            ", 3, " + c + ", 4, 3, 4, 10, 0, '1', 1, 'N')",
        "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO, TIPO_LANCAMENTO, SITUACAO) values (1, 1, " + c +
            ", 4, " + c + ", 3, 2, 1, 289.9, 0, '2', 1, 'N')",
        // The order's external invoice and its fiscal record.
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, CONTATO, TIPO_OS) values (1, 1, " + c + ", '1', 'S21', 0, " + c + ", 'E')",
        "insert into OFI_FICHA_MOVIMENTO (CHASSI, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, NRO_OS) values ('9BWZZZ377VT004251', 1, 1, " + c + ", '1', 'S21', 0, " + c + ")",
    };
}

// An internal order (contact `contato`) that took parts off stock vehicle
// `veiculo`: the expense its closing put on the vehicle, the entry invoice
// of the parts and the vehicle's parts record.
struct Interna {
    // Used as contact, order number, expense document and entry invoice number alike, so one value
    // finds all rows of the case.
    int contato;
    const char* veiculo;
};
// The codes differ in form on purpose: two begin with a letter and carry a leading zero, the third
// is digits only. A lookup that turned the code into a number could handle 7313 but not N07311.
// The contact numbers lie outside the 9301 to 9308 range of the other orders.
constexpr Interna kInternas[] = {{9311, "N07311"}, {9312, "U07312"}, {9313, "7313"}};

std::vector<std::string> Desagregada(const Interna& i) {
    // The quotes are part of v and chassi, so both go into the SQL as text literals. The chassis
    // ends in the contact number, for instance 9BWINTERNA009311, which gives each order a vehicle
    // of its own.
    const std::string c = N(i.contato), v = std::string("'") + i.veiculo + "'", chassi = "'9BWINTERNA00" + c + "'";
    // The order itself does not name the vehicle. The attendance holds the chassis, VEI_VEICULO
    // ties that chassis to the code, and the expense and the parts record are stored under the
    // code. All three links must agree or the reopening has no way to reach the rows it should
    // delete.
    return {
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, USUARIO_ABRIU, CLIENTE) values (1, 1, " + c +
            ", 'F', 3, 98765432000198)",
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, CHASSI) values (1, 1, " + c + ", 9, " +
            chassi + ")",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, "
        "SERVICO_INTERNO, SERVICO_GARANTIA, SERVICO_REVISAO, AGREGA_DESAGREGA) values (1, 1, " + c + ", " + c +
            ", 9, 0, 9, 0, 0, 'D')",
        "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO) values (1, " + v + ", " + chassi + ", 93)",
        "insert into VEI_DESPESA_VEICULO (EMPRESA, VEICULO, DOCUMENTO, CONTADOR, DESPESA, VAL_DESPESA_VEICULO) "
        "values (1, " + v + ", " + c + ", 0, 1, 120)",
        "insert into VEI_VEICULO_REGISTRO_PECAS (EMPRESA, VEICULO, TIPO, NRO_OS_SERVICO, ITEM_ESTOQUE, "
        "REVENDA_NF_ENTRADA, CONTATO_NF_ENTRADA) values (1, " + v + ", 'D', " + c + ", 1, 1, " + c + ")",
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, CONTATO, STATUS) values (1, 1, " + c + ", '1', 'E21', 0, " + c + ", 'A')",
        "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, ITEM_ESTOQUE) values (1, 1, " + c + ", '1', 'E21', 0, 1, 1)",
    };
}

// Fixture that seeds the orders and gives the tests a session, a short form of the reopening call
// and queries that return rows as one comparable string. The tests that reopen orders work on
// separate contacts, so a reopening in one does not use up the closed order another needs.
class ReaberturaTest : public dms::testing::ModuleSuite {
public:
    // GoogleTest runs this once before the first test of the suite, not before each one. A test
    // that depends on a value others may change, such as QTD_ALOCADA, therefore sets it again
    // itself.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            // The statements are collected in the order they are to run: the updates near the end
            // need the orders inserted before them. The trigger acts on updates only, so it does
            // not touch the insert of order 9306.
            std::vector<std::string> sql;
            // Orders 9301, 9302 and 9303 went out on one revision invoice of 9301;
            // 9304 is closed alone; 9305 is a reception without an order.
            for (int c : {9301, 9302, 9303}) for (auto& s : Fechada(c, 9301)) sql.push_back(s);
            // These orders get 0 as their invoice group. Orders 9307 and 9308 keep it, while 9304
            // and 9306 are set to null further down, so the tests meet both ways of having no
            // group.
            for (int c : {9304, 9306, 9307, 9308}) for (auto& s : Fechada(c, 0)) sql.push_back(s);
            // Internal orders that took parts off stock vehicles with text codes.
            sql.push_back("insert into VEI_SITUACAO (EMPRESA, SITUACAO, DES_SITUACAO, LOCALIZACAO) values (1, 93, "
                          "'ESTOQUE', 'A')");
            // The vehicles created here are in situation 93, the row added just above.
            for (const Interna& i : kInternas) for (auto& s : Desagregada(i)) sql.push_back(s);
            // Something outside the reopening keeps order 9306 closed.
            sql.push_back("create trigger TR_TESTE_OS_FECHADA for OFI_ORDEM_SERVICO before update as begin if "
                          "(new.NRO_OS = 9306) then new.SITUACAO_OS = 9; end");
            // Only the contact row exists for 9305, with no attendance, request or order behind
            // it. It is the case where the list of orders comes back empty.
            sql.push_back("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO) values (1, 1, 9305, 'F')");
            // The update also fires the trigger for 9306, which does no harm: it writes 9 over a
            // SITUACAO_OS that is already 9.
            sql.push_back("update OFI_ORDEM_SERVICO set CONTATO_NFREVISAO_HONDA = null where CONTATO in (9304, 9306)");
            // A known starting quantity makes the effect of an allocation readable as a difference
            // from 10.
            sql.push_back("update PEC_ITEM_REVENDA set QTD_ALOCADA = 10 where EMPRESA = 1 and REVENDA = 1 and "
                          "ITEM_ESTOQUE in (1, 2, 3)");
            RunStatements(database, sql);
        });
    }

protected:
    // Opens a session ready for the workshop calls and hands its client to the test, which owns
    // it. Company and branch must both be 1, since the seeded rows are stored under that pair.
    static std::unique_ptr<dms::client::Client> Oficina(const char* marca) {
        auto c = Session({{"TdmGeralServer", Json::array({""})},
                          {"TdmFuncoesGeraisServer", Json::array({""})},
                          {"TdmPecaServer"},
                          {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // The brand is set on the module object itself rather than through a remote call. This
        // needs the server to run in the same process as the test, and the work to be done inside
        // the session that owns the object.
        InSession(c->SessionId(), [&] {
            ModuloDaSessao<dms::TdmOficinaServer>(c->SessionId(), kOficina)->Aplicacao->SetMarca(marca);
        });
        return c;
    }
    // Runs the reopening and returns its answer. The 7 is the acting user and comes back as
    // USUARIO in the action on the contact; it differs from the seeded user 3, so the two cannot
    // be mixed up. tipo picks the order type to open, and tipoNF tells a parts invoice (P), which
    // allocates stock again, from a service one (S). The date is day/month/year. An answer that is
    // not a boolean throws and fails the test.
    static bool Reabre(dms::client::Client& c, int contato, const char* tipo, const char* tipoNF,
                       const char* data = "15/12/2026") {
        return c.Call(kOficina, "ReabreOS", {nullptr, 1, 1, contato, 7, tipo, "INTERBASE", tipoNF, data, "", false})
            .result.get<bool>();
    }
    // Returns a text value without quotes and any other value as its JSON form, so a count of zero
    // compares as "0" and an SQL null as "null", not as an empty string.
    static std::string Valor(dms::client::Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Every row of a table of the contact, as "key:columns" in key order.
    static std::string Linhas(dms::client::Client& c, const std::string& tabela, const std::string& chave,
                              const std::string& colunas, int contato) {
        // The inner select sorts the rows before list joins them, which gives strings such as
        // "1:1,2:8". In Firebird a null in a || chain makes the whole row null, and list then
        // leaves that row out, so callers wrap nullable columns in coalesce.
        return Valor(c, "select list(" + chave + " || ':' || " + colunas + ", ',') from (select * from " + tabela +
                            " where CONTATO = " + N(contato) + " order by " + chave + ")");
    }
    // The cast fixes two decimals, so a quantity of 10 reads "10.00" whatever scale the column
    // has.
    static std::string Alocada(dms::client::Client& c) {
        return Valor(c, "select list(ITEM_ESTOQUE || '=' || cast(QTD_ALOCADA as numeric(15,2)), ',') from (select * "
                        "from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE in (1, 2, 3) order "
                        "by ITEM_ESTOQUE)");
    }
};

TEST_F(ReaberturaTest, TheOrdersInvoicedTogetherAreListed) {
    auto c = Oficina("VW");
    // Positions 4 and 5 of the call are outputs. They go in as "x" and "y" so that a call that
    // leaves them untouched cannot pass, least of all for 9305, where both must come back empty.
    auto r = c->Call(kOficina, "RetornaContatosOSSelec", {1, 1, 9301, "", "x", "y"});
    EXPECT_EQ(r.params[4], "9301, 9302, 9303");
    EXPECT_EQ(r.params[5], "9301, 9302, 9303");
    // With null as its invoice group, order 9304 still lists itself, alone and without a
    // separator.
    r = c->Call(kOficina, "RetornaContatosOSSelec", {1, 1, 9304, "", "x", "y"});
    EXPECT_EQ(r.params[4], "9304");
    r = c->Call(kOficina, "RetornaContatosOSSelec", {1, 1, 9305, "", "x", "y"});
    EXPECT_EQ(r.params[4], "");
    EXPECT_EQ(r.params[5], "");
}

TEST_F(ReaberturaTest, ReopeningTheExternalTypeOpensEveryOrderOfTheGroup) {
    auto c = Oficina("VW");
    // Starting from 10, the reopening must bring item 1 to 10 + 3 x (2 + 1.5) = 20.50. Item 2 sits
    // on a warranty line and stays at 10, and so does item 3, although each order has 4 of it.
    ASSERT_TRUE(RunDml(*c, "update PEC_ITEM_REVENDA set QTD_ALOCADA = 10 where ITEM_ESTOQUE in (1, 2, 3)"));
    // The call names contact 9301 only; 9302 and 9303 must follow through the shared
    // CONTATO_NFREVISAO_HONDA.
    EXPECT_TRUE(Reabre(*c, 9301, "E", "P"));
    for (int os : {9301, 9302, 9303}) {
        SCOPED_TRACE(os);
        // Order: external open again, its closing marks gone; warranty stays closed.
        EXPECT_EQ(Valor(*c, "select SITUACAO_OS || ':' || SERVICO_EXTERNO || ':' || SERVICO_GARANTIA || ':' || "
                            "coalesce(cast(DTA_FIM_EXTERNO as varchar(30)), '-') || coalesce(cast(USU_FECHAMENTO_EXT as varchar(30)), '-') || "
                            "coalesce(cast(DTA_FECHAMENTO_EXT as varchar(30)), '-') || coalesce(cast(PER_RENTABILIDADE_PECAS as varchar(30)), '-') || "
                            "coalesce(cast(DTA_ENCERRAMENTO as varchar(30)), '-') || coalesce(cast(DTA_HORA_ENCERRAMENTO as varchar(30)), '-') || "
                            "coalesce(cast(CUPOM_REVISAO_HONDA as varchar(30)), '-') || ':' || CONTATO_NFREVISAO_HONDA from "
                            "OFI_ORDEM_SERVICO where NRO_OS = " + N(os)),
                  "1:1:9:-------:9301");
        // External service line finished again, the franchise discount taken out.
        EXPECT_EQ(Linhas(*c, "OFI_SERVICO_OS", "NRO_LANCAMENTO",
                         "SITUACAO || ':' || cast(VAL_DESCONTO as numeric(15,2)) || ':' || "
                         "cast(VAL_DESCONTO_FRANQUIA as numeric(15,2)) || ':' || coalesce(cast(ORDEM_NFSE_DESTE_SERVICO "
                         "as varchar(30)), '-')", os),
                  "1:F:6.00:0.00:-,2:N:5.00:1.00:-");
        EXPECT_EQ(Linhas(*c, "OFI_PECA_OS", "NRO_LANCAMENTO",
                         "SITUACAO || ':' || cast(VAL_DESCONTO as numeric(15,2)) || ':' || "
                         "coalesce(cast(cast(VAL_IPI + PER_IPI + VAL_FRETE + VAL_SEGURO + VAL_EMBALAGEM + "
                         "VAL_ENCARGOS_FINANCEIROS + VAL_DESCONTO_FRANQUIA as numeric(15,2)) as varchar(30)), '-')", os),
                  "1:R:2.00:0.00,2:R:0.00:0.00,3:R:0.00:0.00,4:N:0.00:-");
        // External requests 1 and 4 go from 9 to 6, and request 1 loses its NUMERO_COO of 55.
        // Request 2 was in 8, not 9, and stays there; request 3 is of type G and remains closed.
        EXPECT_EQ(Linhas(*c, "OFI_SOLICITACAO", "NRO_SOLICITACAO", "SITUACAO || ':' || coalesce(cast(NUMERO_COO as varchar(30)), '-')", os),
                  "1:6:-,2:8:-,3:9:-,4:6:-");
        // Only the budget in state 9 returns to 1; the one in state 8 is not revived.
        EXPECT_EQ(Linhas(*c, "OFI_ORCAMENTO", "NRO_ORCAMENTO", "SITUACAO", os), "1:1,2:8");
        EXPECT_EQ(Valor(*c, "select SITUACAO from OFI_ATENDIMENTO where CONTATO = " + N(os)), "1");
        EXPECT_EQ(Valor(*c, "select SITUACAO from CAC_CONTATO where CONTATO = " + N(os)), "A");
        EXPECT_EQ(Valor(*c, "select count(*) from OFI_FICHA_MOVIMENTO where NRO_OS = " + N(os)), "0");
    }
    // Three orders, 2 + 1.5 of item 1 each; the recall request's item 3 is not allocated again.
    EXPECT_EQ(Alocada(*c), "1=20.50,2=10.00,3=10.00");
    // One action on the contact reopened.
    EXPECT_EQ(Valor(*c, "select list(CONTATO || ':' || PROVIDENCIA || ':' || USUARIO || ':' || FORMA_CONTATO || ':' || "
                        "TIPO_PROVIDENCIA || SUB_TIPO_PROVIDENCIA || ':' || cast(DTA_PROVIDENCIA as date) || ':' || "
                        "DES_PROVIDENCIA || ':' || ATIVO_PASSIVO || ':' || USUARIO_ENCAMINHADO, ',') from "
                        "CAC_PROVIDENCIA where CONTATO between 9301 and 9303"),
              "9301:1:7:2:CR:2026-12-15:CANCELAMENTO DE NF:P:3");
}

TEST_F(ReaberturaTest, AServiceInvoiceLeavesTheStockAndAnUnknownTypeTheOrder) {
    auto c = Oficina("VW");
    // The reopening of the 9301 group raises item 1, so the quantities are put back before this
    // test compares them.
    ASSERT_TRUE(RunDml(*c, "update PEC_ITEM_REVENDA set QTD_ALOCADA = 10 where ITEM_ESTOQUE in (1, 2, 3)"));
    // An unknown letter leaves the order closed and answers false; the lines still move.
    EXPECT_FALSE(Reabre(*c, 9304, "X", "S"));
    EXPECT_EQ(Valor(*c, "select SITUACAO_OS || ':' || SERVICO_EXTERNO from OFI_ORDEM_SERVICO where NRO_OS = 9304"),
              "9:9");
    // G opens the warranty side only. SITUACAO_OS returns to 1 although SERVICO_EXTERNO is still
    // 9, so one open type is enough to open the whole order.
    EXPECT_TRUE(Reabre(*c, 9304, "G", "S"));
    EXPECT_EQ(Valor(*c, "select SITUACAO_OS || ':' || SERVICO_EXTERNO || ':' || SERVICO_GARANTIA from "
                        "OFI_ORDEM_SERVICO where NRO_OS = 9304"),
              "1:9:1");
    EXPECT_EQ(Linhas(*c, "OFI_PECA_OS", "NRO_LANCAMENTO", "SITUACAO", 9304), "1:N,2:N,3:N,4:R");
    EXPECT_EQ(Alocada(*c), "1=10.00,2=10.00,3=10.00");
    // The external invoice's fiscal record stays: it is not the type reopened.
    EXPECT_EQ(Valor(*c, "select count(*) from OFI_FICHA_MOVIMENTO where NRO_OS = 9304"), "1");
}

TEST_F(ReaberturaTest, AContactWithoutAnOrderAnswersFalseAndChangesNothing) {
    auto c = Oficina("VW");
    EXPECT_FALSE(Reabre(*c, 9305, "E", "P"));
    // The contact keeps its F and gets no action: without an order behind it, the call leaves even
    // the rows that do exist as they were.
    EXPECT_EQ(Valor(*c, "select SITUACAO from CAC_CONTATO where CONTATO = 9305"), "F");
    EXPECT_EQ(Valor(*c, "select count(*) from CAC_PROVIDENCIA where CONTATO = 9305"), "0");
}

TEST_F(ReaberturaTest, AnOrderThatAnotherProcessKeepsClosedAnswersFalse) {
    auto c = Oficina("VW");
    // The trigger puts SITUACAO_OS back to 9 on every update of this order. The answer follows the
    // state the order ends in, so false here does not mean that nothing was changed, unlike the
    // contact without an order.
    EXPECT_FALSE(Reabre(*c, 9306, "E", "S"));
    // Every statement still ran.
    EXPECT_EQ(Valor(*c, "select SITUACAO_OS || ':' || SERVICO_EXTERNO from OFI_ORDEM_SERVICO where NRO_OS = 9306"),
              "9:1");
    // The requests moved just as in a successful reopening, from 9 to 6 for 1 and 4. A caller that
    // gets false must not assume the old state is still in place.
    EXPECT_EQ(Linhas(*c, "OFI_SOLICITACAO", "NRO_SOLICITACAO", "SITUACAO", 9306), "1:6,2:8,3:9,4:6");
}

// The processing date may come with a time of day, as the closing takes it:
// the action on the contact is dated with its day.
TEST_F(ReaberturaTest, AReopeningDatedWithATimeOfDayTakesItsDay) {
    // The same day written with and without a time, each on an order of its own, because a
    // reopened order could not show the second case from a closed start.
    const struct {
        int contato;
        const char* data;
    } casos[] = {{9307, "22/12/2026 08:00:00"}, {9308, "22/12/2026"}};
    auto c = Oficina("VW");
    for (const auto& k : casos) {
        SCOPED_TRACE(k.data);
        EXPECT_TRUE(Reabre(*c, k.contato, "E", "S", k.data));
        // The list would contain a comma if a second action had been written, so the match also
        // proves there is exactly one. The cast to date compares the day and ignores any time
        // stored with it.
        EXPECT_EQ(Valor(*c, "select list(cast(DTA_PROVIDENCIA as date) || ':' || DES_PROVIDENCIA, ',') from "
                            "CAC_PROVIDENCIA where CONTATO = " + N(k.contato)),
                  "2026-12-22:CANCELAMENTO DE NF");
        EXPECT_EQ(Valor(*c, "select SITUACAO_OS || ':' || SERVICO_EXTERNO from OFI_ORDEM_SERVICO where NRO_OS = " +
                                N(k.contato)),
                  "1:1");
    }
}

// Reopening an internal order takes the stock vehicle of its chassis by its
// code, as text: the expense the closing put on it, the entry invoice of the
// parts taken off it and its parts record go away, whatever the code's form.
TEST_F(ReaberturaTest, AnInternalOrderFindsItsVehicleByTheTextOfItsCode) {
    auto c = Oficina("VW");
    // Each vehicle code is tried in turn, and the trace names the code that failed.
    for (const Interna& i : kInternas) {
        SCOPED_TRACE(i.veiculo);
        // The code is quoted so that the checks compare text with text. Firebird would try to
        // convert the column for a bare number and fail on a code such as N07311.
        const std::string v = std::string("'") + i.veiculo + "'", os = N(i.contato);
        EXPECT_TRUE(Reabre(*c, i.contato, "I", "S"));
        // RDB$DATABASE is Firebird's system table with a single row, which lets four counts come
        // back as one string. Each count was 1 after seeding, so "0/0/0/0" shows that the expense,
        // the parts record and both the header and the item of the entry invoice were deleted.
        EXPECT_EQ(Valor(*c, "select (select count(*) from VEI_DESPESA_VEICULO where VEICULO = " + v + ") || '/' || "
                            "(select count(*) from VEI_VEICULO_REGISTRO_PECAS where VEICULO = " + v + ") || '/' || "
                            "(select count(*) from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = " + os + ") || '/' || "
                            "(select count(*) from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = " + os + ") from "
                            "RDB$DATABASE"),
                  "0/0/0/0");
        // SERVICO_INTERNO goes from 9 to 1 and takes the order's own state with it; the other
        // service types were 0 from the start.
        EXPECT_EQ(Valor(*c, "select SITUACAO_OS || ':' || SERVICO_INTERNO from OFI_ORDEM_SERVICO where NRO_OS = " + os),
                  "1:1");
    }
}

}  // namespace
