// The incoming-invoice module called as the desktop client calls it, on a
// fresh embedded demo database (company 1, branches 1 and 2).
#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::DataPacket;
using dms::client::ServerError;
using Json = nlohmann::json;

// Calls the incoming-invoice server class through a client session and checks the answers against
// rows that the tests insert or that the demo database already holds. Sessao opens the session and
// selects company 1 and a branch, and Dml adds rows through that same session. Two tests look at a
// method's direct result, while the others fetch a provider's records and read single cells as
// text through Coluna and Texto. One of them also posts a change through the provider and reads
// the table back with SQL, so the write is judged by what is stored.
constexpr const char* kNE = "TdmNotasEntradaServer";

class NotasEntradaTest : public dms::testing::ModuleSuite {
protected:
    // Company and branch belong to the session, so they are set before the module is called.
    // VerificaLog, for one, takes neither as an argument and answers by what was set here. The
    // server class under test has to be named when the session is opened.
    static std::unique_ptr<Client> Sessao(int revenda = 1) {
        auto c = Session({{kNE}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {revenda});
        return c;
    }
    // A fatal gtest assertion only leaves the function it stands in, and that function must return
    // void. A failed statement is therefore reported with its SQL, but the calling test goes on to
    // its next line.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // Finds the position by an exact, case-sensitive match of the name. An unknown name marks the
    // test as failed and still yields 0, so the caller goes on with the first column.
    static int Coluna(const DataPacket& p, const std::string& nome) {
        for (std::size_t i = 0; i < p.fields.size(); ++i)
            if (p.fields[i].name == nome) return static_cast<int>(i);
        ADD_FAILURE() << "no field " << nome;
        return 0;
    }
    // A value of the packet as text ("null" for null).
    static std::string Texto(const DataPacket& p, std::size_t linha, const std::string& campo) {
        // Both at() calls check the index, so a missing row or cell ends the test with an
        // exception instead of reading past the packet.
        const auto& v = p.rows.at(linha).at(static_cast<std::size_t>(Coluna(p, campo)));
        if (std::holds_alternative<std::nullptr_t>(v)) return "null";
        if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
        // Written in the shortest form that reads back as the same double, so 12.5 becomes "12.5"
        // without padding zeros.
        if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
        if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
        // The last type expected is text; a cell of any other type makes std::get throw. The view
        // is copied into a string, so the result does not depend on the packet's lifetime.
        return std::string(std::get<std::string_view>(v));
    }
};

// One log row is stored, and the false cases each change a single thing about it, so every part of
// the match is tested alone.
TEST_F(NotasEntradaTest, VerificaLogMatchesCompanyBranchMomentAndIdentification) {
    auto c = Sessao();
    Dml(*c,
        "insert into GMC_LOG (EMPRESA, REVENDA, DTA_PROCESSO, IDENTIFICACAO) values (1, 1, "
        "'2026-12-10 08:30:00', 'NF123')");
    struct Caso {
        std::string identificacao, data;
        bool esperado;
    };
    // The moment is passed as day/month/year although the row was inserted in ISO form. The first
    // case is the stored row; the next three are one minute later, one day later and another
    // identification.
    for (const Caso& k : std::vector<Caso>{{"NF123", "10/12/2026 08:30:00", true},
                                           {"NF123", "10/12/2026 08:31:00", false},
                                           {"NF123", "11/12/2026 08:30:00", false},
                                           {"NF124", "10/12/2026 08:30:00", false}}) {
        SCOPED_TRACE(k.identificacao + " " + k.data);
        EXPECT_EQ(c->Call(kNE, "VerificaLog", {k.identificacao, k.data}).result, k.esperado);
    }
    // The arguments are those of the matching case, so only the session's branch can turn the
    // answer to false.
    auto filial = Sessao(2);
    EXPECT_EQ(filial->Call(kNE, "VerificaLog", {"NF123", "10/12/2026 08:30:00"}).result, false);
    // Text that is no date has to reach the client as an error; a plain false would look like "not
    // logged yet".
    EXPECT_THROW(c->Call(kNE, "VerificaLog", {"NF123", "ontem"}), ServerError);
}

TEST_F(NotasEntradaTest, DepartmentsStatementIsTheBoundOne) {
    auto c = Sessao();
    // The statement is fetched as text and not run. The fragments are compared letter by letter,
    // so a change of spacing or case in the SQL fails here too, and the named parameters must
    // still stand in place of values.
    const std::string texto = c->Call(kNE, "GetCommandTextsdsDepartamento").result.get<std::string>();
    EXPECT_NE(texto.find("from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda"), std::string::npos)
        << texto;
    EXPECT_NE(texto.find("IDENTIFICACAO in ('B', 'T')"), std::string::npos) << texto;
}

TEST_F(NotasEntradaTest, PaymentConditionIsWrittenBackForItsCompanyOnly) {
    auto c = Sessao();
    // Same condition number as the row of company 1 that is changed below. An update that located
    // its row by CONDICAO alone would overwrite this one as well.
    Dml(*c,
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values (2, 30, 'P', "
        "'Outra empresa')");
    const DataPacket p = c->GetRecords(kNE, "dspCondicao", {{"Empresa", 1}});
    ASSERT_FALSE(p.rows.empty());
    // The list is compared in this exact order. EMPRESA has to be part of the key for the update
    // to tell the two companies apart.
    EXPECT_EQ(p.fields[static_cast<std::size_t>(Coluna(p, "EMPRESA"))].flags,
              (std::vector<std::string>{"update", "where", "key"}));
    // "original" carries the key and the old description to locate the row, and "values" only the
    // field that changes. Condition 30 of company 1 is not inserted here, so the demo data must
    // hold it.
    const Json changes =
        Json::array({{{"state", "modify"},
                      {"original", {{"EMPRESA", 1}, {"CONDICAO", 30}, {"DES_CONDICAO", "Trinta dias"}}},
                      {"values", {{"DES_CONDICAO", "Trinta dias corridos"}}}}});
    // Errors of single rows come back as a count in the result, which is why the count is checked
    // before the table is read.
    const Json r = c->Provider(kNE, "dspCondicao", "applyUpdates",
                               {{"delta", {{"fields", Json::array()}, {"changes", changes}}}, {"maxErrors", -1}});
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(SqlText(*c, "select DES_CONDICAO from FAT_CONDICAO_PAGAMENTO where EMPRESA = 1 and CONDICAO = 30"),
              "Trinta dias corridos");
    EXPECT_EQ(SqlText(*c, "select DES_CONDICAO from FAT_CONDICAO_PAGAMENTO where EMPRESA = 2 and CONDICAO = 30"),
              "Outra empresa");
}

TEST_F(NotasEntradaTest, OutsideServiceRemittancesStillOpen) {
    auto c = Sessao();
    const char* const dados[] = {
        // 500: no remittance yet; 501: sent ('E') and authorised; 502: sent,
        // rejected (status 204); 503: a 'DL' invoice; 504: closed request.
        "insert into OFI_REQUISICAO_SERVTERC (EMPRESA, REVENDA, NRO_REQUISICAO_SERV, SITUACAO, VALOR_CUSTO, "
        "FORNECEDOR) values (1, 1, 500, 'A', 120, 98765432000198)",
        "insert into OFI_REQUISICAO_SERVTERC values (1, 1, 501, 'A', 130, 98765432000198)",
        "insert into OFI_REQUISICAO_SERVTERC values (1, 1, 502, 'A', 140, 98765432000198)",
        "insert into OFI_REQUISICAO_SERVTERC values (1, 1, 503, 'A', 150, 98765432000198)",
        "insert into OFI_REQUISICAO_SERVTERC values (1, 1, 504, 'F', 160, 98765432000198)",
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, STATUS, CSTAT, DTA_PROCESSAMENTO) values (1, 1, 9601, '1', 'R51', 1, 'F', 100, '2026-12-01')",
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, STATUS, CSTAT, DTA_PROCESSAMENTO) values (1, 1, 9602, '1', 'R51', 1, 'F', 204, '2026-12-02')",
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, STATUS, CSTAT, DTA_PROCESSAMENTO) values (1, 1, 9603, 'DL', 'R51', 1, 'F', 100, '2026-12-03')",
        "insert into OFI_NF_REMESSA_REQ_SERVTERC values (1, 1, 501, 9601, '1', 'R51', 1, 'E')",
        "insert into OFI_NF_REMESSA_REQ_SERVTERC values (1, 1, 502, 9602, '1', 'R51', 1, 'E')",
        "insert into OFI_NF_REMESSA_REQ_SERVTERC values (1, 1, 503, 9603, 'DL', 'R51', 1, 'E')",
        "insert into OFI_NF_REMESSA_REQ_SERVTERC values (1, 1, 504, 9601, '1', 'R51', 1, 'R')",
    };
    // The rows go in as listed. Inserts without a column list depend on the column order of their
    // table, so a new or moved column there breaks them.
    for (const char* sql : dados) Dml(*c, sql);
    struct Caso {
        int requisicao;
        std::size_t linhas;
        std::string nota;
    };
    // The cases without rows leave nota empty because it is never compared. Requests 502 and 503
    // still show the number of the invoice that did not settle them, while 500 has none and shows
    // null.
    for (const Caso& k :
         std::vector<Caso>{{500, 1, "null"}, {501, 0, ""}, {502, 1, "9602"}, {503, 1, "9603"}, {504, 0, ""}}) {
        SCOPED_TRACE(k.requisicao);
        const DataPacket p = c->GetRecords(kNE, "dspRemessaTerceiros",
                                           {{"EMPRESA", 1}, {"REVENDA", 1}, {"NRO_REQUISICAO_SERV", k.requisicao}});
        // Fatal on purpose of order: the cell checks below read row 0, which exists only if the
        // count is right.
        ASSERT_EQ(p.rows.size(), k.linhas);
        if (k.linhas == 0) continue;
        EXPECT_EQ(Texto(p, 0, "NUMERO_NOTA_FISCAL"), k.nota);
        EXPECT_EQ(Texto(p, 0, "NRO_REQUISICAO_SERV"), std::to_string(k.requisicao));
        // Every field is only written.
        for (const auto& f : p.fields) EXPECT_EQ(f.flags, std::vector<std::string>{"update"}) << f.name;
    }
}

// The two lines differ in INDTOT, null against 0, and both have amounts stored, so a computed 0
// cannot come from an empty column.
TEST_F(NotasEntradaTest, FreeDescriptionItemsShowTheirComputedColumns) {
    auto c = Sessao();
    Dml(*c,
        "insert into FAT_MOVIMENTO_DESC_LIVRE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, TIPO, ORDEM, INDTOT, VAL_UNITARIO_NOTA_ITEM, VAL_TOTAL_NOTA_ITEM) values "
        "(1, 1, 9701, '1', 'C51', 1, 'S', 1, null, 12.5, 25)");
    Dml(*c,
        "insert into FAT_MOVIMENTO_DESC_LIVRE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, TIPO, ORDEM, INDTOT, VAL_UNITARIO_NOTA_ITEM, VAL_TOTAL_NOTA_ITEM) values "
        "(1, 1, 9701, '1', 'C51', 1, 'O', 2, 0, 7, 14)");
    const DataPacket p = c->GetRecords(kNE, "dspILivreCon",
                                       {{"Empresa", 1},
                                        {"Revenda", 1},
                                        {"NumeroNota", 9701},
                                        {"SerieNota", "1"},
                                        {"TipoTransacao", "C51"},
                                        {"Contador", 1}});
    // Null counts as 1 and keeps the amounts 12.5 and 25. With 0 the stored 7 and 14 are shown as
    // 0. The yes/no text runs against the number: 1 goes with "Não" and 0 with "Sim".
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(Texto(p, 0, "INDTOT_CALC"), "1");
    EXPECT_EQ(Texto(p, 0, "VAL_UNITARIO_NOTA_ITEM_CALC"), "12.5");
    EXPECT_EQ(Texto(p, 0, "VAL_TOTAL_NOTA_ITEM_CALC"), "25");
    EXPECT_EQ(Texto(p, 0, "INDTOT_SIM_NAO"), "Não");
    EXPECT_EQ(Texto(p, 1, "INDTOT_CALC"), "0");
    EXPECT_EQ(Texto(p, 1, "VAL_UNITARIO_NOTA_ITEM_CALC"), "0");
    EXPECT_EQ(Texto(p, 1, "VAL_TOTAL_NOTA_ITEM_CALC"), "0");
    EXPECT_EQ(Texto(p, 1, "INDTOT_SIM_NAO"), "Sim");
}

TEST_F(NotasEntradaTest, BranchListCarriesTheCompanyAndBranchInItsNames) {
    auto c = Sessao();
    const DataPacket p = c->GetRecords(kNE, "dspEmpresaRevenda");
    // The demo data may hold more branches, but the first two rows must be branches 1 and 2 in
    // that order. EMPREV joins company and branch without a separator, and the names put each
    // number in a field two characters wide.
    ASSERT_GE(p.rows.size(), 2u);
    EXPECT_EQ(Texto(p, 0, "EMPREV"), "11");
    EXPECT_EQ(Texto(p, 0, "RAZAO_SOCIAL"), "[ 1. 1] Demonstração Veículos Ltda");
    EXPECT_EQ(Texto(p, 1, "NOME_FANTASIA"), "[ 1. 2] Demo Filial Campinas");
}

}  // namespace
