// Invoice salespeople, invoice totals, price history, lot discounts, the ERP
// credit request and the service-order reopening rule of the general-functions
// module, over loopback TCP as a desktop client calls them, on a fresh
// embedded demo database. A second session plays the ERP integrator.
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kFG = "TdmFuncoesGeraisServer";
constexpr const char* kApl = "TAplicacaoServer";
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Gives each test its own logged-in session in c. Tests that need a second party open further
// sessions, because a Client here is used by one thread at a time.
class NotasTest : public dms::testing::ModuleSuite {
protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        c = Sessao();
    }

    // Company, branch, user, processing date and brand belong to the session, so a second one has
    // to set them all again. The fixed date makes stored dates predictable, and the brand selects
    // brand-specific rules, as "SCA" does in the reopening tests.
    static std::unique_ptr<Client> Sessao(const std::string& marca = "GM") {
        auto s = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        s->Call(kApl, "SetEmpresa", {1});
        s->Call(kApl, "SetRevenda", {1});
        s->Call(kApl, "SetUsuario", {1});
        s->Call(kApl, "SetDataProcessamento", {"15/06/2026"});
        s->Call(kApl, "SetMarca", {marca});
        return s;
    }

    // A failed statement is reported with its SQL, but the ASSERT leaves just this helper and the
    // test continues.
    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }
    // The value has to arrive as text, so counts are compared as "1" and amounts as "50.00", with
    // the decimals of the column.
    std::string Texto(const std::string& sql) { return SqlText(*c, sql).get<std::string>(); }

    // A call that records the messages its callback receives.
    dms::client::CallResult Chama(const std::string& metodo, Json params, std::vector<std::string>& mensagens) {
        // Appends to mensagens without clearing it, so tests that count messages clear the vector
        // between calls. A message that is not a string is kept as its JSON text.
        return c->Call(kFG, metodo, std::move(params), [&](const std::string&, const Json& v) {
            mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
            return Json(true);
        });
    }

    std::unique_ptr<Client> c;
};

// ---------------------------------------------------------------------------
// Salespeople of an invoice

class VendedoresTest : public NotasTest {
protected:
    // The table starts empty so that Linhas can be compared with exact lists. The one row inserted
    // shares everything with the tested invoice except the series, so a statement that forgot the
    // series would change it or count it.
    void SetUp() override {
        NotasTest::SetUp();
        Dml("delete from FAT_NOTAS_VENDEDOR");
        // Another invoice with the same number (other series) keeps its own
        // normal salesperson throughout.
        Dml("insert into FAT_NOTAS_VENDEDOR (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
            "CONTADOR, VENDEDOR, TIPO_VENDEDOR) values (1, 1, 4401, '2', 'V21', 0, 900, 'N')");
    }

    bool Manutencao(const std::string& op, int vendedor, const std::string& tipo, int novo,
                    std::vector<std::string>& mensagens) {
        // The invoice key is fixed at number 4401, series 1, V21, counter 0. The last argument is
        // the replacement salesperson, which matters to UPDATE; the other operations pass -1.
        return Chama("ManutencaoVendedorNota", {op, 1, 1, 4401.0, "1", "V21", 0, vendedor, tipo, kCallback, novo},
                     mensagens)
            .result.get<bool>();
    }
    bool Existe(const std::string& tipo, int vendedor) {
        // Salesperson -1 asks whether the invoice has anyone of that type at all.
        return c->Call(kFG, "ExisteVendedorTipo", {1, 1, 4401.0, "1", "V21", 0, tipo, vendedor}).result.get<bool>();
    }
    // "vendedor:tipo" of the invoice's rows in salesperson order.
    std::string Linhas() {
        // The inner query sorts so that the list comes out in salesperson order. A list over no
        // rows is null, hence the coalesce to an empty string for an invoice without salespeople.
        return Texto(
            "select coalesce(list(VENDEDOR || ':' || TIPO_VENDEDOR, ','), '') from (select VENDEDOR, "
            "TIPO_VENDEDOR from FAT_NOTAS_VENDEDOR where EMPRESA = 1 and REVENDA = 1 and "
            "NUMERO_NOTA_FISCAL = 4401 and SERIE_NOTA_FISCAL = '1' and TIPO_TRANSACAO = 'V21' and "
            "CONTADOR = 0 order by VENDEDOR)");
    }
};

const std::string kErro2353 = "mtError#$#[Erro 2353] O vendedor selecionado já está associado a esta nota fiscal.";

TEST_F(VendedoresTest, InsertStoresNormalThenAggregatedAndRefusesARepeat) {
    std::vector<std::string> msgs;
    // The caller's type is not used: the first is normal, the next aggregated.
    EXPECT_TRUE(Manutencao("INSERT", 101, "A", -1, msgs));
    // The operation is accepted in lower case too. Each type passed is the opposite of the one
    // that must be stored.
    EXPECT_TRUE(Manutencao("insert", 102, "N", -1, msgs));
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Linhas(), "101:N,102:A");

    // A repeat is refused whether the salesperson is the normal one (101) or an aggregated one
    // (102), with a single message and unchanged rows.
    for (int repetido : {101, 102}) {
        msgs.clear();
        EXPECT_FALSE(Manutencao("INSERT", repetido, "", -1, msgs)) << repetido;
        EXPECT_EQ(msgs, std::vector<std::string>{kErro2353}) << repetido;
    }
    EXPECT_EQ(Linhas(), "101:N,102:A");
    EXPECT_EQ(Texto("select count(*) from FAT_NOTAS_VENDEDOR where SERIE_NOTA_FISCAL = '2'"), "1");
}

TEST_F(VendedoresTest, ExisteVendedorTipoByTypeAndSalesperson) {
    std::vector<std::string> msgs;
    ASSERT_TRUE(Manutencao("INSERT", 101, "", -1, msgs));
    ASSERT_TRUE(Manutencao("INSERT", 102, "", -1, msgs));
    struct Caso {
        const char* tipo;
        int vendedor;
        bool esperado;
    };
    // With 101 normal and 102 aggregated, type letters match in either case and a salesperson must
    // have the type asked for, so N with 102 is false. 900 exists just on the other series, and an
    // unknown type finds nothing.
    for (const Caso& k : std::vector<Caso>{{"N", -1, true},
                                           {"a", -1, true},
                                           {"n", 101, true},
                                           {"N", 102, false},
                                           {"A", 102, true},
                                           {"A", 101, false},
                                           {"A", 900, false},
                                           {"X", -1, false}}) {
        EXPECT_EQ(Existe(k.tipo, k.vendedor), k.esperado) << k.tipo << " " << k.vendedor;
    }
}

TEST_F(VendedoresTest, UpdateReplacesTheSalespersonKeepingItsType) {
    std::vector<std::string> msgs;
    ASSERT_TRUE(Manutencao("INSERT", 101, "", -1, msgs));
    ASSERT_TRUE(Manutencao("INSERT", 102, "", -1, msgs));

    // 102 becomes 103 in place and stays aggregated; 101 is not touched.
    EXPECT_TRUE(Manutencao("update", 102, "A", 103, msgs));
    EXPECT_EQ(Linhas(), "101:N,103:A");
    EXPECT_TRUE(msgs.empty());

    EXPECT_FALSE(Manutencao("Update", 103, "A", 101, msgs));  // already on the invoice
    EXPECT_EQ(msgs, std::vector<std::string>{kErro2353});
    msgs.clear();
    // Without a replacement (-1), or with an unknown operation, the call answers false and sends
    // no message, unlike the duplicate above.
    EXPECT_FALSE(Manutencao("UPDATE", 103, "A", -1, msgs));
    EXPECT_FALSE(Manutencao("MERGE", 103, "A", 104, msgs));
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Linhas(), "101:N,103:A");
}

TEST_F(VendedoresTest, DeleteRulesAndTheLastSalespersonWarning) {
    std::vector<std::string> msgs;
    ASSERT_TRUE(Manutencao("INSERT", 101, "", -1, msgs));
    ASSERT_TRUE(Manutencao("INSERT", 102, "", -1, msgs));

    // The normal salesperson is refused while an aggregated one remains. Deleting 102 first is
    // what lets 101 go further down.
    EXPECT_FALSE(Manutencao("DELETE", 101, "n", -1, msgs));
    EXPECT_EQ(msgs, std::vector<std::string>{"mtError#$#[Erro 2354] O vendedor normal não pode ser excluído se "
                                             "existirem vendedores agregados"});
    EXPECT_EQ(Linhas(), "101:N,102:A");

    msgs.clear();
    EXPECT_TRUE(Manutencao("delete", 102, "A", -1, msgs));
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Linhas(), "101:N");

    // The last one goes (an empty type counts as normal) with a warning.
    EXPECT_TRUE(Manutencao("DELETE", 101, "", -1, msgs));
    // The message is a warning and not a refusal: the call answered true and the row is gone. The
    // vector was still empty from the check before, so this is the only message.
    EXPECT_EQ(msgs, std::vector<std::string>{"mtError#$#[Erro 2355] Observe que a nota fiscal não possui mais nenhum "
                                             "vendedor. \r\nNotas fiscais sem vendedor podem afetar a emissão de "
                                             "vários relatórios!"});
    EXPECT_EQ(Linhas(), "");
    EXPECT_EQ(Texto("select count(*) from FAT_NOTAS_VENDEDOR where SERIE_NOTA_FISCAL = '2'"), "1");
}

// ---------------------------------------------------------------------------
// Invoice totals

Json Capa(int nota, const std::string& serie) {
    // Builds a dataset packet with a single record. The values in "rows" carry no names, so they
    // have to follow the order of "fields". There is no counter column: the totals are expected on
    // counter 0.
    return {{"fields",
             {{{"name", "EMPRESA"}, {"type", "integer"}, {"size", 0}},
              {{"name", "REVENDA"}, {"type", "integer"}, {"size", 0}},
              {{"name", "NUMERO_NOTA_FISCAL"}, {"type", "integer"}, {"size", 0}},
              {{"name", "SERIE_NOTA_FISCAL"}, {"type", "string"}, {"size", 5}},
              {{"name", "TIPO_TRANSACAO"}, {"type", "string"}, {"size", 5}}}},
            {"rows", {{1, 1, nota, serie, "V21"}}}};
}

TEST_F(NotasTest, TotalizaNFSumsTheItemsOfCounterZero) {
    Dml("delete from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL in (5501, 5502)");
    Dml("delete from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL in (5501, 5502)");
    // The header exists under counters 0 and 1 with a total of 1 and the mark "X", so afterwards
    // it shows which one was written.
    for (int contador : {0, 1})
        Dml("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
            "CONTADOR, TOT_MERCADORIA, CALCULAR_IPI) values (1, 1, 5501, '1', 'V21', " +
            std::to_string(contador) + ", 1, 'X')");
    Dml("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, TOT_MERCADORIA, CALCULAR_IPI) values (1, 1, 5502, '1', 'V21', 0, 7, 'X')");
    const std::string item =
        "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, VAL_TOTAL_REAL_ITEM, VAL_IPI, BASE_ICMS, VAL_ICMS, VAL_BASE_ICM_RETIDO, VAL_ICMS_RETIDO) "
        "values ";
    // The two items of counter 0 give 1000.25 + 234.3125 = 1234.5625, stored as 1234.56, and an
    // ICMS of 180.05 + 42.18 = 222.23.
    Dml(item + "(1, 1, 5501, '1', 'V21', 0, 1, 1000.25, 10.10, 1000.25, 180.05, 200.00, 36.00)");
    // Nulls add nothing: the IPI total stays 10.10 and the withheld ICMS 36.00. Were they to
    // spread through the sums, those totals would be lost.
    Dml(item + "(1, 1, 5501, '1', 'V21', 0, 2, 234.3125, null, 234.31, 42.18, null, null)");
    Dml(item + "(1, 1, 5501, '1', 'V21', 1, 1, 9999, 9999, 9999, 9999, 9999, 9999)");  // another counter
    Dml(item + "(1, 1, 5502, '1', 'V21', 0, 1, 50, 0, 50, 9, 0, 0)");

    // The call's result is not looked at; what counts is what it wrote to the header row.
    c->Call(kFG, "TotalizaNF", {Json{{"$packet", Capa(5501, "1")}}});
    EXPECT_EQ(Texto("select TOT_MERCADORIA || '|' || VAL_BASE_ICMS || '|' || VAL_ICMS || '|' || VAL_BASE_ICM_RETIDO "
                    "|| '|' || VAL_ICMS_RETIDO || '|' || TOT_IPI || '|' || CALCULAR_IPI from FAT_MOVIMENTO_CAPA "
                    "where NUMERO_NOTA_FISCAL = 5501 and CONTADOR = 0"),
              "1234.56|1234.56|222.23|200.00|36.00|10.10|S");
    // Still 1.00 and "X": the header of counter 1 was neither totalled nor marked, and its 9999
    // item went nowhere.
    EXPECT_EQ(Texto("select TOT_MERCADORIA || CALCULAR_IPI from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 5501 "
                    "and CONTADOR = 1"),
              "1.00X");

    // No IPI on the items: IPI is not calculated.
    c->Call(kFG, "TotalizaNF", {Json{{"$packet", Capa(5502, "1")}}});
    // The 7 stored before is replaced by the item sum of 50, and an IPI sum of zero turns the mark
    // to "N", where 10.10 gave "S".
    EXPECT_EQ(Texto("select TOT_MERCADORIA || '|' || TOT_IPI || '|' || CALCULAR_IPI from FAT_MOVIMENTO_CAPA where "
                    "NUMERO_NOTA_FISCAL = 5502"),
              "50.00|0.00|N");

    // A packet without a record is refused.
    Json vazio = Capa(5502, "1");
    // Keeps the field list and drops the record alone, so the refusal is about the missing row and
    // not about a malformed packet.
    vazio["rows"] = Json::array();
    EXPECT_THROW(c->Call(kFG, "TotalizaNF", {Json{{"$packet", vazio}}}), ServerError);
}

// ---------------------------------------------------------------------------
// Price history and lot discounts

TEST_F(NotasTest, GravaPrecoHistoricoOneRowPerProcessingDate) {
    Dml("delete from PEC_PRECO_HISTORICO where EMPRESA = 1 and ITEM_ESTOQUE = 2");
    std::vector<std::string> msgs;
    // Two saves on the same processing date must leave one row holding the later price, 301.45;
    // the save after the date change adds a second row.
    EXPECT_TRUE(Chama("GravaPrecoHistorico", {1, 2, 289.0, kCallback, false}, msgs).result.get<bool>());
    EXPECT_TRUE(Chama("GravaPrecoHistorico", {1, 2, 301.45, kCallback, false}, msgs).result.get<bool>());
    // The row is keyed by the session's processing date and not by the clock, so moving it one day
    // on is enough to start a new row.
    c->Call(kApl, "SetDataProcessamento", {"16/06/2026"});
    EXPECT_TRUE(Chama("GravaPrecoHistorico", {1, 2, 310.0, kCallback, false}, msgs).result.get<bool>());
    // GoogleTest evaluates the streamed text just when the check fails, and then the vector has an
    // element, so front() is valid.
    EXPECT_TRUE(msgs.empty()) << msgs.front();
    EXPECT_EQ(Texto("select list(DTA_PRECO || '=' || PRECO_PUBLICO, ',') from (select DTA_PRECO, PRECO_PUBLICO from "
                    "PEC_PRECO_HISTORICO where EMPRESA = 1 and ITEM_ESTOQUE = 2 order by DTA_PRECO)"),
              "2026-06-15=301.45,2026-06-16=310.00");

    // A price the column cannot hold: reported unless run by the scheduler.
    EXPECT_FALSE(Chama("GravaPrecoHistorico", {1, 3, 1e20, kCallback, false}, msgs).result.get<bool>());
    ASSERT_EQ(msgs.size(), 1u);
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test.
    EXPECT_EQ(msgs[0].rfind("mtError#$#", 0), 0u);
    EXPECT_GT(msgs[0].size(), std::string("mtError#$#").size());
    msgs.clear();
    // The last argument stands for a run by the scheduler: the save still answers false, but no
    // message goes to the callback.
    EXPECT_FALSE(Chama("GravaPrecoHistorico", {1, 3, 1e20, kCallback, true}, msgs).result.get<bool>());
    EXPECT_TRUE(msgs.empty());
}

TEST_F(NotasTest, DescontoLoteEconomicoByLevel) {
    // Item 2 is in lot L2 (1.5, 3, 4.5, 6, 7.5); company 2 has another L2.
    Dml("update or insert into PEC_LOTE_ECONOMICO (EMPRESA, COD_LOTE, DESCONTO_1, DESCONTO_2, DESCONTO_3, "
        "DESCONTO_4, DESCONTO_5) values (1, 'L2', 1.5, 3, 4.5, 6, null) matching (EMPRESA, COD_LOTE)");
    // Same lot code in another company with a discount of 50, which would appear in the results if
    // the lookup left out the company.
    Dml("update or insert into PEC_LOTE_ECONOMICO (EMPRESA, COD_LOTE, DESCONTO_1) values (2, 'L2', 50) matching "
        "(EMPRESA, COD_LOTE)");
    // An item that exists but has no lot, to be told apart from item 99999, for which no row is
    // set up here; both must answer 0.
    Dml("update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, LOTE_ECONOMICO) values "
        "(1, 8801, 'Sem lote', null) matching (EMPRESA, ITEM_ESTOQUE)");
    struct Caso {
        int item;
        int nivel;
        double esperado;
    };
    // Levels 1 to 4 return their own column, for example level 3 gives 4.5. Level 5 is null in the
    // row and gives 0, and so do 0 and 6, which lie outside the five columns.
    for (const Caso& k : std::vector<Caso>{
             {2, 1, 1.5}, {2, 3, 4.5}, {2, 4, 6}, {2, 5, 0}, {2, 0, 0}, {2, 6, 0}, {8801, 1, 0}, {99999, 1, 0}}) {
        EXPECT_DOUBLE_EQ(c->Call(kFG, "DescontoLoteEconomico", {k.item, k.nivel}).result.get<double>(), k.esperado)
            << k.item << " " << k.nivel;
    }
}

// ---------------------------------------------------------------------------
// ERP credit request

class CreditoSAPTest : public NotasTest {
protected:
    // The ERP integrator on a connection of its own: answers each pending credit
    // command with the reply the test chose (the command's ID replaces "{ID}").
    class Integrador {
    public:
        // Takes ownership of the session, because the thread uses it from now on. With
        // escreveResposta false a command is marked done without a reply, and atraso holds back
        // the first look at the queue.
        Integrador(std::unique_ptr<Client> sessao, std::string v1, std::string v2, std::string v3, std::string v4,
                   bool escreveResposta = true, std::chrono::milliseconds atraso = {})
            : sessao_(std::move(sessao)) {
            // The texts are captured by value because the constructor's parameters are gone while
            // the thread still runs. The other members are already initialized when this body
            // starts.
            thread_ = std::thread([this, v1, v2, v3, v4, escreveResposta, atraso] {
                std::this_thread::sleep_for(atraso);
                while (!parar_) {
                    // Picks the oldest pending command by lowest ID. Status null means pending,
                    // and 0 stands for an empty queue, in which case the loop sleeps 50 ms and
                    // looks again.
                    const std::string id =
                        SqlText(*sessao_,
                                "select coalesce(min(ID), 0) from IWS_COMANDO where STATUS is null and "
                                "PROCESSO = 'LIM CRED'")
                            .get<std::string>();
                    if (id == "0") {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        continue;
                    }
                    // The command carries the customer number here, and the reply is filed under
                    // "LC" plus that number: "LC7701" for customer 7701.
                    const std::string cliente =
                        SqlText(*sessao_, "select COMPLEMENTO_SQL from IWS_COMANDO where ID = " + id)
                            .get<std::string>();
                    // Replaces the first "{ID}" alone, 4 characters long; for command 12,
                    // "{ID}.00" becomes "12.00". Text without the mark passes unchanged.
                    auto troca = [&](std::string s) {
                        const auto p = s.find("{ID}");
                        if (p != std::string::npos) s.replace(p, 4, id);
                        return s;
                    };
                    if (escreveResposta) {
                        // The reply is stored before the status below turns to OK. The other way
                        // round, the waiting request could see the command done and find no reply.
                        Dml("insert into IWS_SAP_RETORNO (ID_REGISTRO, MESSAGE_V1, MESSAGE_V2, MESSAGE_V3, MESSAGE_V4) "
                            "values ('LC" +
                            cliente + "', '" + troca(v1) + "', '" + troca(v2) + "', '" + troca(v3) + "', '" +
                            troca(v4) + "')");
                    }
                    Dml("update IWS_COMANDO set STATUS = 'OK' where ID = " + id);
                    // Counted after the command has been marked done, so it tells how many
                    // commands were completed.
                    ++atendidos;
                }
            });
        }
        ~Integrador() {
            // The thread checks the flag between rounds, so a round in progress is finished first.
            // The join has to come before the members go, because the thread uses the session, and
            // destroying a running std::thread would end the program.
            parar_ = true;
            thread_.join();
        }
        // Atomic because the test's thread reads it while the integrator's thread is still
        // running.
        std::atomic<int> atendidos{0};

    private:
        // Hides the fixture's Dml inside this class: statements of the thread must go through its
        // own session and not through c, which the test is using at that moment.
        void Dml(const std::string& sql) { RunDml(*sessao_, sql); }
        std::unique_ptr<Client> sessao_;
        std::atomic<bool> parar_{false};
        std::thread thread_;
    };

    void SetUp() override {
        NotasTest::SetUp();
        // The branch's waiting time in seconds, read for each request; the timeout test lowers it
        // to 1.
        Dml("update GER_REVENDA set TEMPOESPERA_SAP = 3 where EMPRESA = 1 and REVENDA = 1");
        // The timeout test leaves its command pending. Without this, the next integrator would
        // answer such leftovers, and its count and replies would be off.
        Dml("update IWS_COMANDO set STATUS = 'VELHO' where STATUS is null");
        Dml("delete from IWS_SAP_RETORNO");
        // 7702 carries the ERP code that the replies name, and 7701, the customer asked about, is
        // inserted without one. A result of 7702 therefore shows that the code was looked up.
        Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, COD_CLIENTE_SAP) values (7702, 'Transportes Faturamento "
            "Ltda', 'SAP77') matching (CLIENTE)");
        Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME) values (7701, 'Transportes Pedido Ltda') matching "
            "(CLIENTE)");
    }

    // Holds the call's answer and its four output parameters in order: limit, used, available and
    // billing customer.
    struct Credito {
        bool ok = false;
        double limite = 0, utilizado = 0, disponivel = 0;
        int faturamento = 0;
    };
    static Credito Pede(Client& s, int cliente) {
        // 99.0 and 0 are fillers for the outputs: a 99 in a result would mean that the server left
        // that parameter alone.
        const auto r = s.Call(kFG, "VerificaClienteSAP", {cliente, 99.0, 99.0, 99.0, 0});
        return {r.result.get<bool>(), r.params.at(1).get<double>(), r.params.at(2).get<double>(),
                r.params.at(3).get<double>(), r.params.at(4).get<int>()};
    }
};

TEST_F(CreditoSAPTest, AnsweredRequestReadsAmountsAndBillingCustomer) {
    // The integrator is running before the request starts, since the request blocks until the
    // command is answered. The spaces around 300 are there to be ignored when it is read.
    Integrador erp(Session(), "1500.50", " 300 ", "1200.5", "SAP77@");
    const Credito r = Pede(*c, 7701);
    EXPECT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.limite, 1500.5);
    EXPECT_DOUBLE_EQ(r.utilizado, 300);
    EXPECT_DOUBLE_EQ(r.disponivel, 1200.5);
    EXPECT_EQ(r.faturamento, 7702);
    EXPECT_EQ(Texto("select count(*) from IWS_COMANDO where COMPLEMENTO_SQL = '7701' and PROCESSO = 'LIM CRED' and "
                    "STATUS = 'OK'"),
              "1");
}

TEST_F(CreditoSAPTest, BlockedOrUnreadableRepliesAnswerFalse) {
    {
        // Text after the "@" marks the customer as blocked: the answer is false, yet the amounts
        // and the billing customer are still delivered. The block's end stops this integrator
        // before the next one starts.
        Integrador erp(Session(), "1500.50", "300.00", "1200.50", "SAP77@X");
        const Credito r = Pede(*c, 7701);
        EXPECT_FALSE(r.ok);
        EXPECT_DOUBLE_EQ(r.limite, 1500.5);
        EXPECT_DOUBLE_EQ(r.disponivel, 1200.5);
        EXPECT_EQ(r.faturamento, 7702);
    }
    {
        // One unreadable amount makes the whole answer false without losing the other two, and an
        // ERP code that no customer has falls back to the customer asked about.
        Integrador erp(Session(), "1500.50", "1.500,00", "1200.50", "SAP99@");
        const Credito r = Pede(*c, 7701);
        EXPECT_FALSE(r.ok);  // "1.500,00" is not a "." decimal
        EXPECT_DOUBLE_EQ(r.limite, 1500.5);
        EXPECT_DOUBLE_EQ(r.disponivel, 1200.5);
        EXPECT_EQ(r.faturamento, 7701);  // unknown ERP code
    }
}

TEST_F(CreditoSAPTest, AStaleReplyIsNeverTakenForTheNewCommand) {
    // A reply left by an earlier request; the integrator now marks the
    // command done without writing a new one.
    Dml("insert into IWS_SAP_RETORNO (ID_REGISTRO, MESSAGE_V1, MESSAGE_V2, MESSAGE_V3, MESSAGE_V4) values ('LC7701', "
        "'9999.00', '0', '9999.00', 'SAP77@')");
    Integrador erp(Session(), "", "", "", "", false);
    // The old row has the same key, "LC7701", that a new reply would have, so nothing but its
    // removal tells the two apart.
    const Credito r = Pede(*c, 7701);
    EXPECT_FALSE(r.ok);
    // 0 and not 9999: the command was done but no reply was found. A timeout gives -1 instead.
    EXPECT_DOUBLE_EQ(r.limite, 0);
    EXPECT_EQ(r.faturamento, 7701);
    EXPECT_EQ(Texto("select count(*) from IWS_SAP_RETORNO where ID_REGISTRO = 'LC7701'"), "0");
}

TEST_F(CreditoSAPTest, AnAnswerByTheLastReadIsUsed) {
    // A 3-second wait reads the command 7 times, at 0, 0.5, ... 3 seconds.
    Integrador erp(Session(), "800.00", "0", "800.00", "SAP77@", true, std::chrono::milliseconds(2600));
    // The integrator wakes after 2.6 s, between the reads at 2.5 and 3 seconds, so the last read
    // alone can find the answer.
    const auto inicio = std::chrono::steady_clock::now();
    const Credito r = Pede(*c, 7701);
    // The limit is a little under 2.6 s because the integrator's delay began before this clock was
    // started.
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(2500));
    EXPECT_TRUE(r.ok);
    EXPECT_DOUBLE_EQ(r.limite, 800);
}

TEST_F(CreditoSAPTest, NoIntegratorTimesOutAfterTheBranchWait) {
    // No integrator runs in this test, so nothing marks the command done; one second keeps the
    // test short.
    Dml("update GER_REVENDA set TEMPOESPERA_SAP = 1 where EMPRESA = 1 and REVENDA = 1");
    const auto inicio = std::chrono::steady_clock::now();
    const Credito r = Pede(*c, 7701);
    const auto gasto = std::chrono::steady_clock::now() - inicio;
    EXPECT_FALSE(r.ok);
    // -1 is the mark of a timeout, and the billing customer stays the one asked about.
    EXPECT_DOUBLE_EQ(r.limite, -1);
    EXPECT_EQ(r.faturamento, 7701);
    // The lower limit proves that it waited and did not give up at once; the upper one leaves room
    // for a slow machine.
    EXPECT_GE(gasto, std::chrono::milliseconds(900));
    EXPECT_LT(gasto, std::chrono::seconds(5));
    // The command stays queued, unprocessed.
    EXPECT_EQ(Texto("select count(*) from IWS_COMANDO where COMPLEMENTO_SQL = '7701' and STATUS is null"), "1");
}

TEST_F(CreditoSAPTest, ConcurrentRequestsEachReadTheReplyOfTheirOwnCommand) {
    // The integrator answers each command with its own ID as the limit.
    Integrador erp(Session(), "{ID}.00", "0", "{ID}", "SAP77@");
    // Each thread needs a session of its own, since both calls have to be waiting at the same
    // time.
    auto outra = Sessao();
    Credito a, b;
    // Both requests are for the same customer, so their replies share the key "LC7701"; that is
    // the case where one could pick up the other's reply.
    std::thread t([&] { b = Pede(*outra, 7701); });
    a = Pede(*c, 7701);
    // b is written by the other thread, so it may be read only after the join.
    t.join();
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(b.ok);
    EXPECT_NE(a.limite, b.limite);
    // Lowest and highest ID name both commands provided that there are exactly two; were there
    // one, the set would shrink to a single element.
    const std::set<std::string> ids{
        Texto("select min(ID) from IWS_COMANDO where COMPLEMENTO_SQL = '7701' and STATUS = 'OK'"),
        Texto("select max(ID) from IWS_COMANDO where COMPLEMENTO_SQL = '7701' and STATUS = 'OK'")};
    EXPECT_EQ(ids.size(), 2u);
    // Command 12 was answered with the limit "12.00", so the cast gives back "12". Sets are
    // compared because the order in which the two threads queue their commands is not fixed.
    const std::set<std::string> lidos{std::to_string(static_cast<int>(a.limite)),
                                      std::to_string(static_cast<int>(b.limite))};
    EXPECT_EQ(lidos, ids);
    EXPECT_EQ(erp.atendidos.load(), 2);
}

// ---------------------------------------------------------------------------
// Service-order reopening

class ReabrirOSTest : public NotasTest {
protected:
    // The tests share the numbers 6600 to 6699, so invoices, service rows and orders in that range
    // are removed before the base case is set up.
    void SetUp() override {
        NotasTest::SetUp();
        Dml("delete from FAT_MOVIMENTO_SERVICO where NUMERO_NOTA_FISCAL between 6600 and 6699");
        Dml("delete from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL between 6600 and 6699");
        Dml("delete from OFI_ORDEM_SERVICO where NRO_OS between 6600 and 6699");
        // The invoice being undone: operation 660, contact 9660, order type "GE".
        Capa(6601, "GE", "F", "2026-06-10", 660);
        Ordem(6601, "SERVICO_EXTERNO");
    }
    // Within this class the name hides the free function Capa of the invoice totals. Status "F" is
    // a closed invoice and "C" a cancelled one; contact and requests are the same for all, and
    // both date columns get the same day, so the newest is clear.
    void Capa(int nota, const std::string& tipoOS, const std::string& status, const std::string& data, int operacao) {
        Dml("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
            "CONTADOR, CONTATO, TIPO_OS, TIPO_NF_OS, SOLICITACOES_OS, STATUS, FATOPERACAO, DTA_PROCESSAMENTO, "
            "DTA_ENTRADA_SAIDA) values (1, 1, " +
            std::to_string(nota) + ", '1', 'S21', 0, 9660, '" + tipoOS + "', 'NFS', '3;5', '" + status + "', " +
            std::to_string(operacao) + ", '" + data + "', '" + data + "')");
    }
    // Its key has to match the one Capa writes (series 1, S21, counter 0). Such a row is what
    // makes an invoice count as a service invoice in these tests.
    void Servico(int nota) {
        Dml("insert into FAT_MOVIMENTO_SERVICO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM) values (1, 1, " +
            std::to_string(nota) + ", '1', 'S21', 0, 1)");
    }
    // flag is a column name placed straight into the statement; setting that column decides which
    // kind of order the row is.
    void Ordem(int nro, const std::string& flag) {
        Dml("insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, " + flag + ") values (1, 1, " +
            std::to_string(nro) + ", 9660, 9)");
    }
    struct Saida {
        bool reabre;
        std::string tipoOS, tipoNF;
        int contato;
        std::string solicitacoes;
    };
    static Saida Reabre(Client& s, int operacao) {
        // "x" and 5 are fillers: results of an empty text or 0 show that the outputs were cleared
        // by the call.
        const auto r = s.Call(kFG, "DeveReabrirOS", {operacao, "x", "x", 5, "x"});
        return {r.result.get<bool>(), r.params.at(1).get<std::string>(), r.params.at(2).get<std::string>(),
                r.params.at(3).get<int>(), r.params.at(4).get<std::string>()};
    }
};

TEST_F(ReabrirOSTest, WithoutServiceInvoicesTheOrderReopensWithEmptyTypes) {
    const Saida r = Reabre(*c, 660);
    EXPECT_TRUE(r.reabre);
    EXPECT_EQ(r.tipoOS, "");
    EXPECT_EQ(r.tipoNF, "");
    // The reopening is granted, yet the contact is 0 and not 9660: the order's data comes back
    // only by way of service invoices.
    EXPECT_EQ(r.contato, 0);
    EXPECT_EQ(r.solicitacoes, "");  // not closed by request

    const Saida nenhuma = Reabre(*c, 661);  // no closed invoice of that operation
    EXPECT_FALSE(nenhuma.reabre);
    EXPECT_EQ(nenhuma.contato, 0);
}

TEST_F(ReabrirOSTest, TheFirstLetterOfTheListPicksTheOrderFlag) {
    // "GE" looks for an external order (E before G): a warranty order alone
    // does not count.
    Dml("update OFI_ORDEM_SERVICO set SERVICO_EXTERNO = null, SERVICO_GARANTIA = 9 where NRO_OS = 6601");
    EXPECT_FALSE(Reabre(*c, 660).reabre);
    // The order row stays as it is; with "G" alone in the list the warranty flag is the one looked
    // for, so the answer changes.
    Dml("update FAT_MOVIMENTO_CAPA set TIPO_OS = 'G' where NUMERO_NOTA_FISCAL = 6601");
    EXPECT_TRUE(Reabre(*c, 660).reabre);
}

TEST_F(ReabrirOSTest, NewestServiceInvoiceCancelledReopensWithTheOrderData) {
    // Its operation is 670, so the call for 660 still starts from invoice 6601 and reaches this
    // one through contact and type.
    Capa(6602, "GE", "C", "2026-06-12", 670);  // newest of the contact and type: cancelled
    // With service rows present the newest such invoice decides, 6602 of 12 June over 6601 of 10
    // June, and no longer the order flags alone.
    Servico(6601);
    Servico(6602);
    Saida r = Reabre(*c, 660);
    EXPECT_TRUE(r.reabre);
    EXPECT_EQ(r.tipoOS, "GE");
    EXPECT_EQ(r.tipoNF, "NFS");
    EXPECT_EQ(r.contato, 9660);
    EXPECT_EQ(r.solicitacoes, "");

    // Newest one still closed: not reopened.
    Dml("update FAT_MOVIMENTO_CAPA set STATUS = 'F' where NUMERO_NOTA_FISCAL = 6602");
    r = Reabre(*c, 660);
    EXPECT_FALSE(r.reabre);
    // A refusal clears the types again, although the data was found a moment before.
    EXPECT_EQ(r.tipoOS, "");
}

TEST_F(ReabrirOSTest, ScaniaClosingByRequestCarriesTheRequests) {
    Dml("update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, ENCERRAR_OS_POR_SOLICITACAO) values (1, 1, 'S') "
        "matching (EMPRESA, REVENDA)");
    // The brand is set on the session, so the Scania rule needs one of its own while c stays with
    // the default brand.
    auto sca = Sessao("SCA");
    Saida r = Reabre(*sca, 660);
    EXPECT_TRUE(r.reabre);
    // The requests that Capa stored on the invoice. They come with the closing by request, while
    // the types stay empty because no service rows exist here.
    EXPECT_EQ(r.solicitacoes, "3;5");
    EXPECT_EQ(r.tipoOS, "");

    // Type "C" of a Scania branch looks for a PMS order.
    Dml("update FAT_MOVIMENTO_CAPA set TIPO_OS = 'C' where NUMERO_NOTA_FISCAL = 6601");
    EXPECT_FALSE(Reabre(*sca, 660).reabre);
    // The number 6603 has no invoice; what this order shares with invoice 6601 is the contact, and
    // its PMS flag turns the answer around.
    Ordem(6603, "SERVICO_PMS_SCANIA");
    EXPECT_TRUE(Reabre(*sca, 660).reabre);
    // The parameter row belongs to the branch and SetUp does not reset it, so it goes back to "N"
    // for the tests that follow.
    Dml("update OFI_PARAMETRO set ENCERRAR_OS_POR_SOLICITACAO = 'N' where EMPRESA = 1 and REVENDA = 1");
}

}  // namespace
