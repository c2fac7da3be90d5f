// Parts and services inserted into an attendance's requests through the
// second workshop module, as a desktop client calls it: priced, numbered,
// reserved in the workshop's budgeted stock, each as it goes; the
// re-pricing of a request's parts through the module's server-side client
// datasets, which apply each post and delete at once.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/testing/module_suite.h"
#include "oficina2/oficina2_server.h"
#include "pacote_teste.h"

namespace {

using dms::TdmOficina2Server;
using dms::client::Client;
using Json = nlohmann::json;
using namespace dms::oficina::teste;

// The name serves twice: it is the module requested when the session is created and the target of
// each remote call made through the client.
constexpr const char* kOf2 = "TdmOficina2Server";
constexpr const char* kConexao = "TdmConexaoServer";
// The double braces matter: the JSON library reads a list made of pairs that start with a string
// as an object, so this is an object with one key, not a nested array.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Loaded once for the whole suite, so the tests share these rows and what earlier tests leave
// behind. Each attendance number therefore belongs to one test, except 9750, which two tests use.
// Attendance 6101, the demo order, is not created here. Expected prices below are worked from
// these figures, so changing a price, a percentage or a stock quantity means reworking the
// assertions too.
const std::vector<std::string> kFixture = {
    // Parts of the tests: public prices, stock of branch 1 (the scarce one
    // has a single unit).
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, SITUACAO, "
    "PRECO_PUBLICO_ATUAL) values (1, 88601, 'IT-FILTRO', 'Filtro de óleo', 'A', 45.55)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, SITUACAO, "
    "PRECO_PUBLICO_ATUAL) values (1, 88602, 'IT-PASTILHA', 'Pastilha de freio', 'A', 189.99)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, SITUACAO, "
    "PRECO_PUBLICO_ATUAL) values (1, 88603, 'IT-OLEO', 'Óleo 5W30', 'A', 32.40)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, SITUACAO, "
    "PRECO_PUBLICO_ATUAL) values (1, 88604, 'IT-GRAXA', 'Graxa', 'A', 20.00)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, SITUACAO, "
    "PRECO_PUBLICO_ATUAL) values (1, 88605, 'IT-ESCASSA', 'Peça escassa', 'A', 10.00)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, SITUACAO, "
    "PRECO_PUBLICO_ATUAL) values (1, 88606, 'IT-CONC', 'Peça disputada', 'A', 12.00)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE, PRECO_CUSTO) "
    "values (1, 1, 88601, 100, 0, 2000, 20)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE, PRECO_CUSTO) "
    "values (1, 1, 88602, 100, 0, 9000, 90)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE, PRECO_CUSTO) "
    "values (1, 1, 88603, 100, 0, 1500, 15)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE, PRECO_CUSTO) "
    "values (1, 1, 88604, 100, 0, 800, 8)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE, PRECO_CUSTO) "
    "values (1, 1, 88605, 1, 0, 5, 5)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE, PRECO_CUSTO) "
    "values (1, 1, 88606, 1000, 0, 6000, 6)",
    // Warranty percentage of policy 2, and a customer whose parts are
    // valued at the warranty price.
    "update PEC_PARAMETRO set PCT_POLITICA2_GAR = 50 where EMPRESA = 1 and REVENDA = 1",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, PRECO_GARANTIA_PECAS) values (9650, 'Frota Garantia', "
    "'J', 'N', 'S')",
    // Labour prices: the brake job has a price of its own, the shock
    // absorbers take the public hour of policy 1.
    "update OFI_SERVICO set VAL_SERVICO_UNITARIO = 95.5, TIPO_REQUISICAO = 3 where EMPRESA = 1 and SERVICO = 101",
    "insert into OFI_POLITICA_PRECO (EMPRESA, REVENDA, POLITICA_PRECO, DES_POLITICA, PRC_PUBLICO) values (1, 1, 1, "
    "'Balcão', 150)",


    // 9710: requested parts and an order line for the client datasets.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO) values (1, 1, 9710, 30, 1)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, SITUACAO, INDTOT) values (1, 1, 9710, 1, 1, 1, 88601, 1, 10, 2, 0)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, SITUACAO) values (1, 1, 9710, 1, 1, 2, 88602, 1, 20, 2)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, TIPO_SERVICO, SITUACAO, DTA_REQUISICAO) values (1, 1, 9710, 1, 9710, 1, "
    "1, 88601, 1, 10, '1', 'A', '2026-12-14 09:30:00')",

    // 9720: an attendance without an order, an approved budget 5 and an
    // open one 6.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO) values (1, 1, 9720, 30, 1)",
    "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, APROVADO) values (1, 1, 9720, 5, 'S')",
    "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, APROVADO) values (1, 1, 9720, 6, 'N')",

    // 9730: a request's parts and their order lines, with discounts.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO) values (1, 1, 9730, 30, 1)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, PER_DESCONTO, VAL_DESCONTO, SITUACAO) values (1, 1, 9730, 1, 1, 1, 88601, "
    "2, 10, 10, 2, 2)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, PER_DESCONTO, VAL_DESCONTO, TIPO_SERVICO, SITUACAO) values (1, 1, 9730, "
    "1, 9730, 1, 1, 88601, 2, 10, 10, 2, '1', 'A')",

    // 9740: an order whose eight requests are filled at the same time.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO, VENDEDOR) values (1, 1, 9740, 30, "
    "1, 7)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 9740, 9740, '1')",

    // 9750: no order; 9760 and 9770: orders.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO) values (1, 1, 9750, 30, 1)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO) values (1, 1, 9760, 30, 1)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 9760, 9760, '1')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO) values (1, 1, 9770, 30, 1)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 9770, 9770, '1')",
    // 9780 and 9790: orders of their own for codes not registered here and
    // for a call that fails half-way.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO) values (1, 1, 9780, 30, 1)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 9780, 9780, '1')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, SITUACAO) values (1, 1, 9790, 30, 1)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 9790, 9790, '1')",
};

// A data packet parameter with the fields (name and type) and rows given.
Json Pacote(const std::vector<std::pair<const char*, const char*>>& campos, const std::vector<Json>& linhas) {
    // Each field carries the same neutral attributes: size 0, not required, no flags. Only the
    // name and the type vary.
    Json fields = Json::array();
    for (const auto& [nome, tipo] : campos)
        fields.push_back({{"name", nome}, {"type", tipo}, {"size", 0}, {"required", false}, {"flags", Json::array()}});
    // Rows are bare arrays without names, so the values of a row must stand in the same order as
    // the fields in campos. Nothing here checks their number or type.
    return {{"$packet", {{"fields", fields}, {"rows", linhas}}}};
}

// One item: kind, code, quantity, request.
Json Item(const char* tipo, const char* codigo, double quantidade, int solicitacao) {
    // The four values follow the column order declared in Itens; a change to one needs the same
    // change in the other.
    return Json::array({tipo, codigo, quantidade, solicitacao});
}
// SOLICITACAO is the request number that ties an item to a row of the Solicitacoes packet through
// NRO_SOLICITACAO. An item naming a request that is absent there makes the call refuse everything.
Json Itens(const std::vector<Json>& itens) {
    return Pacote({{"TIPO", "string"}, {"CODIGO", "string"}, {"QUANTIDADE", "double"}, {"SOLICITACAO", "integer"}},
                  itens);
}

// One request of the attendance.
struct Sol {
    // Matched against the last value of an Item, so it has to be the same number for the item to
    // find its request.
    int nro;
    // Decides whether items are accepted and where they go. The tests expect 5 to be refused
    // outside an order, 8 to be refused inside one, and 1 to keep the items on the request without
    // order lines.
    int situacao;
    Json orcamento;  // null: no budget
    // Filled by each test with the same attendance number that it passes to Inclui.
    int contato;
    // Policy 2 is the one Oficina sets to add 10 %, so a request left at the default is priced at
    // the public price times 1.1.
    int politica = 2;
    const char* tipoServicoOS = "E";
    // Held as JSON rather than text so that a test can send null, which leaves the choice of
    // valuation to the call itself.
    Json tipoServico = "1";
};
// Turns each Sol into a positional row. An empty list gives a packet that has its fields but no
// rows, which is how the refusal for missing requests is provoked.
Json Solicitacoes(const std::vector<Sol>& sols) {
    std::vector<Json> linhas;
    for (const Sol& s : sols)
        linhas.push_back({s.nro, s.situacao, s.orcamento, s.contato, s.politica, s.tipoServicoOS, s.tipoServico});
    // The column order has to mirror the order in which the Sol members are pushed into the row
    // above.
    return Pacote({{"NRO_SOLICITACAO", "integer"},
                   {"SITUACAO", "integer"},
                   {"NRO_ORCAMENTO", "integer"},
                   {"CONTATO", "integer"},
                   {"POLITICA_PRECO_PECA", "integer"},
                   {"TIPO_SERVICO_OS", "string"},
                   {"TIPO_SERVICO", "string"}},
                  linhas);
}
// A packet with one row and one column. With "S", parts for a request under an approved budget are
// refused with a message pointing to that budget; services still go in if the user holds function
// 97.
Json Parametros(const char* bloquear) { return Pacote({{"BLOQUEAR_SEM_ORCAMENTO", "string"}}, {{bloquear}}); }

// Base of the tests below. The database lives as long as the suite while each test opens its own
// sessions, so checks on shared stock compare with a value read beforehand instead of assuming
// zero.
class ItensTest : public dms::testing::ModuleSuite {
public:
    // Google Test calls this once, before the first test of the suite. It hides the base class's
    // method of the same name, so it has to call that one itself, handing over the fixture as a
    // step to run on the new database.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // A session of company 1, branch 1 with the second workshop module and
    // the modules it calls; parts policies in use, policy 2 adds 10 %.
    static std::unique_ptr<Client> Oficina() {
        // Some modules are listed with an argument array holding one empty string, others by name
        // alone. The second workshop module comes last, after the ones it relies on.
        auto c = Session({{"TdmGeralServer", Json::array({""})},
                          {"TdmFuncoesGeraisServer", Json::array({""})},
                          {"TdmPecaServer"},
                          {"TdmOficinaServer"},
                          {kOf2}});
        // Company and branch are set through ordinary remote calls. They match the 1 and 1 that
        // the fixture rows carry and that Inclui passes.
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // The price settings are put straight on the session's server-side application object. The
        // percentage is a fraction: 0.1 turns 20.00 into 22.00.
        InSession(c->SessionId(), [&] {
            Modulo(*c)->Aplicacao->SetUsa_Politica_Preco(true);
            Modulo(*c)->Aplicacao->SetPolitica_2(0.1);
        });
        return c;
    }
    // Gives a borrowed pointer to the module living on the server side of the client's session,
    // which works because the test and the server share a process. Do not delete it or keep it
    // beyond the session.
    static TdmOficina2Server* Modulo(Client& c) { return ModuloDaSessao<TdmOficina2Server>(c.SessionId(), kOf2); }

    // Every row of a statement run on the session's connection (what the
    // session sees, its own transaction included).
    static std::vector<dms::db::Row> Linhas(Client& c, const std::string& sql) {
        // The rows are carried out through a captured variable, since the query has to run inside
        // the session while the caller works outside it.
        std::vector<dms::db::Row> r;
        InSession(c.SessionId(), [&] { r = Modulo(c)->Db().Query(sql).Rows(); });
        return r;
    }
    // Runs on the same connection as Linhas, so if the client has opened a transaction the
    // statement belongs to it and goes away with a rollback.
    static void Executa(Client& c, const std::string& sql) {
        InSession(c.SessionId(), [&] { Modulo(c)->Db().Execute(sql); });
    }
    // Lines, reservations and order lines of an attendance as one text.
    static std::string Estado(Client& c, int contato) {
        // Five values, each closed by a semicolon: parts as count/quantity, services, order lines
        // for parts, order lines for services, and the reserved total of the fixture's items. The
        // coalesce is needed because a sum over no rows is null and would turn the whole joined
        // text null. The reserved total covers all attendances, so two snapshots are comparable
        // only if no other session reserves in between.
        const std::string k = std::to_string(contato);
        const auto r = Linhas(
            c, "select (select count(*) || '/' || coalesce(sum(QUANTIDADE), 0) from OFI_PECA_SOLICITADA where "
               "CONTATO = " + k + "), (select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = " + k +
                   "), (select count(*) from OFI_PECA_OS where CONTATO = " + k +
                   "), (select count(*) from OFI_SERVICO_OS where CONTATO = " + k +
                   "), (select sum(QTD_ORCADA) from PEC_ITEM_REVENDA where ITEM_ESTOQUE between 88601 and 88606) "
                   "from RDB$DATABASE");
        std::string s;
        for (const auto& v : r.at(0).Values()) s += v.AsString() + ";";
        return s;
    }
    // Runs the insertion and returns its answer: an empty string means success, anything else is
    // the message for the user. Refusals and database errors both arrive this way, so a test must
    // check the text rather than expect an exception. The defaults describe an ordinary call on an
    // order, with no customer and without blocking on approved budgets.
    static std::string Inclui(Client& c, int contato, const Json& itens, const Json& sols, bool ehOS = true,
                              const char* bloquear = "N", int cliente = 0) {
        return c.Call(kOf2, "IncluiItemsOficina",
                      {1, 1, contato, cliente, 1, itens, sols, Parametros(bloquear), ehOS, "1", kCallback, false})
            .result.get<std::string>();
    }
    // Reads the reserved quantity of one item in branch 1. An item without a stock row makes at(0)
    // throw, so only items that have a PEC_ITEM_REVENDA row can be asked for.
    static double QtdOrcada(Client& c, int item) {
        return Linhas(c, "select QTD_ORCADA from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and "
                         "ITEM_ESTOQUE = " + std::to_string(item))
            .at(0)
            .Get<double>("QTD_ORCADA");
    }
    // Grants or takes function 97 from the session's user (the demo user 3;
    // user 0 holds every function).
    static void Funcao97(Client& c, bool concede) {
        // The session stays with user 3 afterwards, whether the function was granted or taken.
        // This switch is what gives the permission check something to refuse.
        InSession(c.SessionId(), [&] { Modulo(c)->Aplicacao->SetUsuario(3); });
        const std::string u = "3";
        // Deleting first makes the helper repeatable: granting twice leaves one row, and taking
        // away a function that was never granted does nothing.
        Executa(c, "delete from GER_FUNCAO_USUARIO where USUARIO = " + u + " and FUNCAO = 97");
        if (concede) Executa(c, "insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (" + u + ", 97)");
    }
};

// Follows one dataset through an accepted post, an accepted delete and a refused post, then a
// second dataset through a refused delete. The two refusals end differently: a refused post stays
// in edit mode with its change pending, while a refused delete is undone at once.
TEST_F(ItensTest, RequestedPartsApplyEachPostAndDeleteAtOnceAndKeepARefusedChange) {
    auto c = Oficina();
    TdmOficina2Server* m = Modulo(*c);
    ASSERT_NE(m, nullptr);
    // Filled by the handler that abre installs. It belongs to this test, and the handler refers to
    // it, so nothing may be posted or deleted on these datasets once the test body has ended.
    std::vector<std::string> reconciliados;
    auto abre = [&](dms::db::ClientDataSet& cds) {
        // The parameters have to be set before Open, since they choose the rows that are loaded.
        // Both datasets used here take the same four.
        cds.SetParam("Empresa", 1);
        cds.SetParam("Revenda", 1);
        cds.SetParam("Contato", 9710);
        cds.SetParam("Nro_Solicitacao", 1);
        cds.Open();
        // Records the refusal and then hands over to the module's standard handler, so that the
        // behaviour checked afterwards, including the log entry, is the standard one.
        cds.OnReconcileError = [&](dms::db::ClientDataSet& ds, dms::db::UpdateKind k, const std::string& e) {
            // The parentheses join the separator to the message first, giving a text such as
            // "ukModify: " followed by the message.
            reconciliados.push_back(dms::db::UpdateKindName(k) + (": " + e));
            return TdmOficina2Server::cdsPadraoReconcileError(ds, k, e);
        };
    };
    // Reads the table directly rather than the dataset, which proves that a change has reached the
    // database. It returns rows instead of a number so that a deleted row shows as an empty
    // result.
    auto valor = [&](int lancamento) {
        return Linhas(*c, "select VAL_UNITARIO from OFI_PECA_SOLICITADA where CONTATO = 9710 and NRO_LANCAMENTO = " +
                              std::to_string(lancamento));
    };

    // The work is split into several session blocks because valor, Linhas and Executa each enter
    // the session on their own.
    InSession(c->SessionId(), [&] {
        dms::db::ClientDataSet& cds = m->cdsPecaSolicitada;
        abre(cds);
        // An ASSERT inside a lambda leaves only the lambda, not the test, so the code after this
        // block still runs when it fails.
        ASSERT_EQ(cds.RecordCount(), 2u);
        // A stored INDTOT stays; a missing one is answered as 1.
        EXPECT_EQ(cds.FieldByName("INDTOT").AsInteger(), 0);
        cds.Next();
        EXPECT_EQ(cds.FieldByName("INDTOT").AsInteger(), 1);

        // A post reaches the database at once.
        cds.First();
        cds.Edit();
        cds.FieldByName("VAL_UNITARIO").SetValue(77.7);
        cds.Post();
        // Zero pending changes right after Post means the change was applied and not merely kept
        // in memory. Returning to Browse marks success; the refused post further down stays in
        // Edit.
        EXPECT_EQ(cds.ChangeCount(), 0u);
        EXPECT_EQ(cds.GetState(), dms::db::ClientDataSet::State::Browse);
    });
    EXPECT_DOUBLE_EQ(valor(1).at(0).Get<double>("VAL_UNITARIO"), 77.7);

    InSession(c->SessionId(), [&] {
        // So does a delete.
        dms::db::ClientDataSet& cds = m->cdsPecaSolicitada;
        cds.Next();
        cds.Delete();
        EXPECT_EQ(cds.ChangeCount(), 0u);
        EXPECT_EQ(cds.RecordCount(), 1u);
    });
    EXPECT_TRUE(valor(2).empty());

    // Someone else deletes the row: the next post is refused, handed to the
    // reconcile handler, and the record is back in edit mode with its change.
    Executa(*c, "delete from OFI_PECA_SOLICITADA where CONTATO = 9710 and NRO_LANCAMENTO = 1");
    // The dataset does not know that its row has gone: it still holds the copy with 77.7, and the
    // conflict appears only when the post is applied.
    InSession(c->SessionId(), [&] {
        dms::db::ClientDataSet& cds = m->cdsPecaSolicitada;
        cds.First();
        cds.Edit();
        cds.FieldByName("VAL_UNITARIO").SetValue(88.0);
        cds.Post();
        // The typed value survives the refusal, so a user could correct or cancel it; one change
        // is still counted as pending.
        EXPECT_EQ(cds.GetState(), dms::db::ClientDataSet::State::Edit);
        EXPECT_EQ(cds.ChangeCount(), 1u);
        EXPECT_DOUBLE_EQ(cds.FieldByName("VAL_UNITARIO").AsFloat(), 88.0);
        // Cancelling drops the pending change.
        cds.Cancel();
        EXPECT_EQ(cds.ChangeCount(), 0u);
        // Cancel goes back to the last applied value, 77.7, not to the 10 first loaded. It
        // restores the dataset's own copy and does not bring back the row deleted from the table.
        EXPECT_DOUBLE_EQ(cds.FieldByName("VAL_UNITARIO").AsFloat(), 77.7);
        cds.Close();
    });
    // Exactly one entry: the earlier post and delete that succeeded did not call the handler.
    ASSERT_EQ(reconciliados.size(), 1u);
    EXPECT_EQ(reconciliados[0], "ukModify: Registro não encontrado ou alterado por outro usuário.");

    // A refused delete: the pending change is dropped and the row shows again.
    InSession(c->SessionId(), [&] {
        dms::db::ClientDataSet& cds = m->cdsPecaOSPorSol;
        abre(cds);
        ASSERT_EQ(cds.RecordCount(), 1u);
        // The row still exists, but its quantity went from 1 to 3 after the dataset was opened.
        // The delete therefore no longer finds the row as it was loaded, and it is refused with
        // the same message as for a missing row.
        m->Db().Execute("update OFI_PECA_OS set QUANTIDADE = 3 where NRO_OS = 9710 and NRO_LANCAMENTO = 1");
        cds.Delete();
        // Unlike the refused post, nothing is left pending here, so no Cancel is needed before
        // Close.
        EXPECT_EQ(cds.ChangeCount(), 0u);
        EXPECT_EQ(cds.RecordCount(), 1u);
        // The timestamp stored as 2026-12-14 09:30:00 is answered in ISO form, with a T and
        // milliseconds.
        EXPECT_EQ(cds.FieldByName("DTA_REQUISICAO").AsString(), "2026-12-14T09:30:00.000");
        cds.Close();
    });
    ASSERT_EQ(reconciliados.size(), 2u);
    EXPECT_EQ(reconciliados[1], "ukDelete: Registro não encontrado ou alterado por outro usuário.");
    // The refusal is checked in the table as well: the row that the dataset shows again was not
    // deleted.
    EXPECT_EQ(Linhas(*c, "select count(*) from OFI_PECA_OS where NRO_OS = 9710").at(0).Get<int>("COUNT"), 1);

    // Each refused change is in the server log, with dataset, kind and message.
    std::ifstream log(Home().LogFile(Server().Port()));
    // The whole log is read into one string. If the file could not be opened the text would be
    // empty and both searches below would fail, so a missing log cannot pass unnoticed.
    std::stringstream texto;
    texto << log.rdbuf();
    EXPECT_NE(texto.str().find("cdsPecaSolicitada (ukModify): Registro não encontrado"), std::string::npos);
    EXPECT_NE(texto.str().find("cdsPecaOSPorSol (ukDelete): Registro não encontrado"), std::string::npos);
}

// Sends five mixed items in one call against the demo order and follows each into its request
// line, its order line and, for parts, the reserved stock. The kinds appear with and without
// accents, PEÇA and PECA, and both have to be taken as parts.
TEST_F(ItensTest, PartsAndServicesGoIntoARequestOfTheDemoOrderPricedAndReserved) {
    auto c = Oficina();
    // Other tests reserve some of the same parts in the shared database, so the starting
    // quantities are noted and only the increase is checked.
    const double filtro = QtdOrcada(*c, 88601), pastilha = QtdOrcada(*c, 88602), oleo = QtdOrcada(*c, 88603);
    // Starting from 0 ensures that the 2 found at the end was set by the call and is not a
    // leftover.
    InSession(c->SessionId(), [&] { Modulo(*c)->Aplicacao->SetPolitica_Atual(0); });

    EXPECT_EQ(Inclui(*c, 6101,
                     Itens({Item("PEÇA", "IT-FILTRO", 2, 1), Item("SERVICO", "FREIO-DIANT", 1.5, 1),
                            Item("ÓLEO", "IT-OLEO", 4.255, 1), Item("SERVICO", "AMORT-TRAS", 0.5, 1),
                            Item("PECA", "IT-PASTILHA", 1, 1)}),
                     Solicitacoes({{1, 6, nullptr, 6101}})),
              "");

    // Public price plus 10 % of policy 2, rounded to cents; quantities to two
    // decimals; each reserved part has its order line.
    struct Peca {
        const char* codigo;
        int item;
        double quantidade, preco;
    };
    // The prices by hand: 45.55 × 1.1 = 50.105, rounded to 50.11; 32.40 × 1.1 = 35.64; 189.99 ×
    // 1.1 = 208.989, rounded to 208.99. The oil quantity 4.255 becomes 4.26. The entries follow
    // the order of the parts in the call, with the services left out.
    const Peca pecas[] = {{"IT-FILTRO", 88601, 2, 50.11}, {"IT-OLEO", 88603, 4.26, 35.64}, {"IT-PASTILHA", 88602, 1, 208.99}};
    // The left join keeps a part that has no order line, so such a fault shows as failed
    // comparisons on null columns instead of a row silently missing. Asking for a non-null public
    // code leaves out lines of the attendance that carry none. Sorting by line number relies on
    // numbers being given out in the order of the call.
    const auto linhas = Linhas(*c,
                               "select P.*, O.NRO_OS, O.QUANTIDADE as QTD_OS, O.VAL_UNITARIO as VAL_OS, O.TIPO_SERVICO "
                               "as TIPO_OS, O.SITUACAO as SIT_OS, O.TIPO_LANCAMENTO, O.NRO_LANCAMENTO as LANC_OS "
                               "from OFI_PECA_SOLICITADA P left join OFI_PECA_OS O on O.EMPRESA = P.EMPRESA and "
                               "O.REVENDA = P.REVENDA and O.CONTATO = P.CONTATO and O.NRO_SOLICITACAO = "
                               "P.NRO_SOLICITACAO and O.NRO_LANCAMENTO_SOL = P.NRO_LANCAMENTO where P.CONTATO = 6101 "
                               "and P.ITEM_ESTOQUE_PUB_PAF is not null order by P.NRO_LANCAMENTO");
    ASSERT_EQ(linhas.size(), 3u);
    // Sets drop duplicates, so a size of three at the end proves that the line numbers are
    // distinct, on the request and on the order separately.
    std::set<int> lancamentos, lancamentosOS;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& l = linhas[i];
        const Peca& p = pecas[i];
        SCOPED_TRACE(p.codigo);
        EXPECT_EQ(l.Get<std::string>("ITEM_ESTOQUE_PUB_PAF"), p.codigo);
        EXPECT_EQ(l.Get<int>("ITEM_ESTOQUE"), p.item);
        EXPECT_EQ(l.Get<int>("NRO_SOLICITACAO"), 1);
        EXPECT_EQ(l.Get<int>("SOLICITACAO"), 1);
        // Situation 2 marks a part that was reserved. Elsewhere in these tests 3 stands on one the
        // stock could not cover and 1 on one entered for a budget.
        EXPECT_EQ(l.Get<int>("SITUACAO"), 2);
        EXPECT_EQ(l.Get<int>("REVENDA_ESTOQUE"), 1);
        EXPECT_DOUBLE_EQ(l.Get<double>("QUANTIDADE"), p.quantidade);
        // The full quantity is allocated, already rounded: 4.26 for the oil, matching the increase
        // in reserved stock checked below.
        EXPECT_DOUBLE_EQ(l.Get<double>("QTD_ALOCADA"), p.quantidade);
        EXPECT_DOUBLE_EQ(l.Get<double>("VAL_UNITARIO"), p.preco);
        EXPECT_DOUBLE_EQ(l.Get<double>("VAL_AJUSTADO"), p.preco);
        EXPECT_DOUBLE_EQ(l.Get<double>("VAL_DESCONTO"), 0);
        EXPECT_EQ(l.Get<std::string>("TIPO_DESCONTO"), "N");
        EXPECT_EQ(l.Get<int>("INDTOT"), 1);
        EXPECT_EQ(l.Get<int>("NRO_OS"), 6101);
        EXPECT_DOUBLE_EQ(l.Get<double>("QTD_OS"), p.quantidade);
        EXPECT_DOUBLE_EQ(l.Get<double>("VAL_OS"), p.preco);
        EXPECT_EQ(l.Get<std::string>("TIPO_OS"), "1");
        EXPECT_EQ(l.Get<std::string>("SIT_OS"), "A");
        EXPECT_EQ(l.Get<int>("TIPO_LANCAMENTO"), 1);
        lancamentos.insert(l.Get<int>("NRO_LANCAMENTO"));
        lancamentosOS.insert(l.Get<int>("LANC_OS"));
    }
    EXPECT_EQ(lancamentos.size(), 3u);
    EXPECT_EQ(lancamentosOS.size(), 3u);
    // The stock reservation has to grow by exactly the rounded quantities on the lines; otherwise
    // the two records would drift apart.
    EXPECT_DOUBLE_EQ(QtdOrcada(*c, 88601) - filtro, 2);
    EXPECT_DOUBLE_EQ(QtdOrcada(*c, 88603) - oleo, 4.26);
    EXPECT_DOUBLE_EQ(QtdOrcada(*c, 88602) - pastilha, 1);

    // Services: the brake job at its own price, the shock absorbers at the
    // public hour of policy 1; both on the order.
    const auto servicos = Linhas(*c,
                                 "select S.*, O.NRO_OS, O.VAL_SERVICO, O.VAL_SERVICO_IMP, O.TIPO_REQUISICAO, "
                                 "O.SITUACAO as SIT_OS, O.TIPO_SERVICO as TIPO_OS, O.DESCRICAO as DESC_OS from "
                                 "OFI_SERVICO_SOLICITADO S join OFI_SERVICO_OS O on O.CONTATO = S.CONTATO and "
                                 "O.NRO_SOLICITACAO = S.NRO_SOLICITACAO and O.NRO_LANCAMENTO_SOL = S.NRO_LANCAMENTO "
                                 "where S.CONTATO = 6101 and S.MAODEOBRA_PAF is not null order by S.NRO_LANCAMENTO");
    // The query uses an inner join, so a service without its order line would drop out and be
    // caught by this count.
    ASSERT_EQ(servicos.size(), 2u);
    struct Servico {
        int servico;
        double quantidade, preco;
        const char* descricao;
        const char* paf;
        // Null means the order line must hold no value at all, which is why this is JSON and not
        // an int.
        Json tipoRequisicao;
    };
    // The prices are per unit and are not multiplied by the quantity: 1.5 of the brake job still
    // shows 95.5. The shock absorbers take the 150 registered for policy 1 although the request is
    // under policy 2. The labour code is padded with zeros on the left to 14 characters, so the 11
    // characters of FREIO-DIANT get three zeros and the 10 of AMORT-TRAS get four.
    const Servico esperados[] = {{101, 1.5, 95.5, "Pastilhas dianteiras", "000FREIO-DIANT", 3},
                                 {102, 0.5, 150, "Amortecedores traseiros", "0000AMORT-TRAS", nullptr}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& s = servicos[i];
        const Servico& e = esperados[i];
        SCOPED_TRACE(e.servico);
        EXPECT_EQ(s.Get<int>("SERVICO"), e.servico);
        EXPECT_EQ(s.Get<int>("SITUACAO"), 2);
        EXPECT_DOUBLE_EQ(s.Get<double>("QUANTIDADE"), e.quantidade);
        EXPECT_DOUBLE_EQ(s.Get<double>("VAL_UNITARIO"), e.preco);
        // Services keep 0 here, while parts carry their unit price in the column of the same name.
        EXPECT_DOUBLE_EQ(s.Get<double>("VAL_AJUSTADO"), 0);
        EXPECT_EQ(s.Get<std::string>("AGENDADO"), "N");
        EXPECT_EQ(s.Get<std::string>("DESCRICAO"), e.descricao);
        EXPECT_EQ(s.Get<std::string>("MAODEOBRA_PAF"), e.paf);
        EXPECT_EQ(s.Get<int>("NRO_OS"), 6101);
        EXPECT_DOUBLE_EQ(s.Get<double>("VAL_SERVICO"), e.preco);
        EXPECT_DOUBLE_EQ(s.Get<double>("VAL_SERVICO_IMP"), e.preco);
        // Checks first that null appears exactly where it is expected; the value is read only when
        // there is one.
        EXPECT_EQ(s["TIPO_REQUISICAO"].IsNull(), e.tipoRequisicao.is_null());
        if (!e.tipoRequisicao.is_null()) EXPECT_EQ(s.Get<int>("TIPO_REQUISICAO"), e.tipoRequisicao.get<int>());
        EXPECT_EQ(s.Get<std::string>("SIT_OS"), "O");
        EXPECT_EQ(s.Get<int>("TIPO_OS"), 1);
        EXPECT_EQ(s.Get<std::string>("DESC_OS"), e.descricao);
    }
    // The session's current policy is the request's.
    int politica = -1;
    InSession(c->SessionId(), [&] { politica = Modulo(*c)->Aplicacao->Politica_Atual(); });
    EXPECT_EQ(politica, 2);
}

// The call does not undo its own work when an item fails. The same input is sent twice, first
// inside a transaction that the caller rolls back and then without one, to show that keeping or
// dropping the earlier items depends on the caller alone.
TEST_F(ItensTest, AnErrorAnswersItsMessageAndTheItemsWrittenBeforeItStay) {
    // The third item's quantity does not fit the column: the database refuses
    // it after two items have been written and one part reserved.
    const Json itens = Itens({Item("PECA", "IT-FILTRO", 1, 1), Item("SERVICO", "FREIO-DIANT", 1, 1),
                              Item("PECA", "IT-PASTILHA", 1e16, 1)});
    const Json sols = Solicitacoes({{1, 6, nullptr, 9790}});
    auto c = Oficina();
    const double filtro = QtdOrcada(*c, 88601);
    // Sums up what was written as parts with their situation, services, and the counts of order
    // lines for parts and for services. For example, "88601:2|101|1|1" means one reserved part and
    // service 101, each with its order line. The coalesce calls turn an empty list, which is null,
    // into empty text, so that an untouched attendance reads "||0|0".
    auto escritos = [&] {
        return Linhas(*c, "select coalesce((select list(ITEM_ESTOQUE || ':' || SITUACAO) from OFI_PECA_SOLICITADA "
                          "where CONTATO = 9790), '') || '|' || coalesce((select list(SERVICO) from "
                          "OFI_SERVICO_SOLICITADO where CONTATO = 9790), '') || '|' || (select count(*) from "
                          "OFI_PECA_OS where CONTATO = 9790) || '|' || "
                          "(select count(*) from OFI_SERVICO_OS where CONTATO = 9790) as L from RDB$DATABASE")
            .at(0)
            .Get<std::string>("L");
    };

    // Inside the session's transaction: the first two items are there until
    // the caller rolls back.
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    // The wording comes from the failed statement, so only its presence is checked here. It is
    // kept to compare with the answer of the second run.
    const std::string resposta = Inclui(*c, 9790, itens, sols);
    EXPECT_NE(resposta, "");
    EXPECT_EQ(escritos(), "88601:2|101|1|1");
    // The reservation of the first part is visible in the session's own transaction, although the
    // third item failed.
    EXPECT_DOUBLE_EQ(QtdOrcada(*c, 88601) - filtro, 1);
    ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
    // The rollback removed the lines and the order lines together, leaving the attendance empty
    // for the second run.
    EXPECT_EQ(escritos(), "||0|0");

    // Without one, they stay.
    EXPECT_EQ(Inclui(*c, 9790, itens, sols), resposta);
    EXPECT_EQ(escritos(), "88601:2|101|1|1");
    // The increase is again 1 and not 2 against the same starting value, because the rollback also
    // gave back the first run's reservation.
    EXPECT_DOUBLE_EQ(QtdOrcada(*c, 88601) - filtro, 1);
}

// Runs the same call on an attendance without an order, 9750, and on one with an order, 9780,
// because the order lines treat unknown codes in their own way.
TEST_F(ItensTest, CodesNotRegisteredHereGoInAsMinusOne) {
    // A kit or an automaker's suggestion may name a part or labour this
    // dealership does not register: the call still inserts them.
    const Json itens = Itens({Item("PECA", "IT-FILTRO", 1, 1), Item("PECA", "NAO-EXISTE", 2, 1),
                              Item("SERVICO", "XYZ", 1, 1)});
    for (const int contato : {9750, 9780}) {
        SCOPED_TRACE(contato);
        auto c = Oficina();
        // Everything happens in a transaction that is rolled back at the end of the round, so
        // these lines do not stay on 9750, which the grease test also uses.
        ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
        EXPECT_EQ(Inclui(*c, contato, itens, Solicitacoes({{1, 3, nullptr, contato}})), "");
        const std::string k = std::to_string(contato);
        const auto pecas = Linhas(*c, "select ITEM_ESTOQUE, ITEM_ESTOQUE_PUB_PAF, QUANTIDADE from OFI_PECA_SOLICITADA "
                                      "where CONTATO = " + k + " order by NRO_LANCAMENTO");
        ASSERT_EQ(pecas.size(), 2u);
        EXPECT_EQ(pecas[0].Get<int>("ITEM_ESTOQUE"), 88601);
        EXPECT_EQ(pecas[1].Get<int>("ITEM_ESTOQUE"), -1);
        // With -1 in the item column, the code as it was sent is the only trace of which part was
        // asked for.
        EXPECT_EQ(pecas[1].Get<std::string>("ITEM_ESTOQUE_PUB_PAF"), "NAO-EXISTE");
        EXPECT_DOUBLE_EQ(pecas[1].Get<double>("QUANTIDADE"), 2);
        const auto servicos = Linhas(*c, "select SERVICO, DESCRICAO, MAODEOBRA_PAF from OFI_SERVICO_SOLICITADO where "
                                         "CONTATO = " + k);
        ASSERT_EQ(servicos.size(), 1u);
        EXPECT_EQ(servicos[0].Get<int>("SERVICO"), -1);
        // The description has to be present but empty. Null is checked separately so that the two
        // cases cannot be confused.
        EXPECT_FALSE(servicos[0]["DESCRICAO"].IsNull());
        EXPECT_EQ(servicos[0].Get<std::string>("DESCRICAO"), "");
        // The same padding to 14 characters as for registered labour: XYZ receives eleven zeros.
        EXPECT_EQ(servicos[0].Get<std::string>("MAODEOBRA_PAF"), "00000000000XYZ");
        if (contato == 9780) {
            // On the order: the known part reserved, the labour with
            // requisition kind 1.
            const auto os = Linhas(*c, "select SERVICO, TIPO_REQUISICAO, DESCRICAO from OFI_SERVICO_OS where CONTATO "
                                       "= 9780");
            ASSERT_EQ(os.size(), 1u);
            EXPECT_EQ(os[0].Get<int>("SERVICO"), -1);
            EXPECT_EQ(os[0].Get<int>("TIPO_REQUISICAO"), 1);
            EXPECT_EQ(os[0].Get<std::string>("DESCRICAO"), "");
            // The list holds 88601 alone: the unknown part stays on the request and gets no order
            // line, whereas unknown labour does get one.
            EXPECT_EQ(Linhas(*c, "select list(ITEM_ESTOQUE) as L from OFI_PECA_OS where CONTATO = 9780")
                          .at(0)
                          .Get<std::string>("L"),
                      "88601");
        }
        ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
    }
}

// Each refusal is checked twice, by its exact message and by comparing the attendance's state
// before and after the call. The second part covers the permission for requests under a budget,
// which depends on the user and not only on the input.
TEST_F(ItensTest, EveryRefusalIsAnsweredBeforeAnythingIsWritten) {
    auto c = Oficina();
    // With the function held, the permission refusal cannot hide the refusal that each case is
    // about.
    Funcao97(*c, true);
    const Json peca = Itens({Item("PECA", "IT-FILTRO", 1, 1)});
    struct Caso {
        const char* nome;
        int contato;
        Json itens, sols;
        bool ehOS;
        const char* bloquear;
        const char* resposta;
    };
    // Each case breaks one rule. The limits depend on ehOS: situation 5 is too far outside an
    // order, 8 is too far inside one. In the last case the first item is valid and only the second
    // names request 99, so an unchanged state proves that the whole list is examined before the
    // first write.
    const Caso casos[] = {
        {"no requests", 9720, peca, Solicitacoes({}), true, "N", "Não há solicitações cadastradas."},
        {"order open outside an order", 6101, peca, Solicitacoes({{1, 6, nullptr, 6101}}), false, "N",
         "Ordem de Serviço já aberta"},
        {"request past 4 outside an order", 9720, peca, Solicitacoes({{1, 5, nullptr, 9720}}), false, "N",
         "Solicitação fechada para requisição de peças e serviços"},
        {"request past 7 in an order", 9720, peca, Solicitacoes({{1, 8, nullptr, 9720}}), true, "N",
         "Solicitação fechada para requisição de peças e serviços"},
        {"approved budget", 9720, peca, Solicitacoes({{1, 3, 5, 9720}}), true, "S",
         "Esta solicitação possui um orçamento aprovado.\r\nInclusões ou alterações de itens devem ser feitas através "
         "do orçamento [5]."},
        {"request not in the packet", 9720, Itens({Item("PECA", "IT-FILTRO", 1, 1), Item("PECA", "IT-OLEO", 1, 99)}),
         Solicitacoes({{1, 3, nullptr, 9720}}), true, "N",
         "A solicitação [99] do item [IT-OLEO] não pertence ao atendimento."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // Taken anew for each case, since the cases do not all use the same attendance.
        const std::string antes = Estado(*c, k.contato);
        EXPECT_EQ(Inclui(*c, k.contato, k.itens, k.sols, k.ehOS, k.bloquear), k.resposta);
        EXPECT_EQ(Estado(*c, k.contato), antes);
    }

    // A request under a budget needs function 97, services only included;
    // with it, services go in even under an approved budget.
    const Json servico = Itens({Item("SERVICO", "FREIO-DIANT", 1, 1)});
    const std::string antes = Estado(*c, 9720);
    Funcao97(*c, false);
    // Budget 6 is still open, yet the function is needed all the same: being under a budget is
    // enough, approved or not.
    EXPECT_EQ(Inclui(*c, 9720, peca, Solicitacoes({{1, 3, 6, 9720}})),
              "Usuário não possui permissão para incluir itens em uma solicitação já orçada. Função (97).");
    EXPECT_EQ(Inclui(*c, 9720, servico, Solicitacoes({{1, 3, 5, 9720}}), true, "S"),
              "Usuário não possui permissão para incluir itens em uma solicitação já orçada. Função (97).");
    EXPECT_EQ(Estado(*c, 9720), antes);
    Funcao97(*c, true);
    // The same call that was refused above now succeeds. The approved budget with blocking on
    // stopped the part in the table of cases, but it does not stop a service.
    EXPECT_EQ(Inclui(*c, 9720, servico, Solicitacoes({{1, 3, 5, 9720}}), true, "S"), "");
    // The request itself is sent with situation 3, yet the service is stored with 1. The count of
    // one also confirms that the refused attempts wrote nothing.
    EXPECT_EQ(Linhas(*c, "select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = 9720 and SITUACAO = 1")
                  .at(0)
                  .Get<int>("COUNT"),
              1);
}

// Only request 2 is in situation 1, but its presence in the packet governs the whole call: the
// items of request 1, which come first, are also stored with situation 1, without reservation or
// order lines, even though the attendance has an order.
TEST_F(ItensTest, ARequestInBudgetSendsEveryItemOfTheCallToTheRequestsOnly) {
    auto c = Oficina();
    const double antes = QtdOrcada(*c, 88601);
    EXPECT_EQ(Inclui(*c, 9770,
                     Itens({Item("PECA", "IT-FILTRO", 1, 1), Item("SERVICO", "FREIO-DIANT", 1, 1),
                            Item("PECA", "IT-FILTRO", 2, 2)}),
                     Solicitacoes({{1, 3, nullptr, 9770}, {2, 1, nullptr, 9770}})),
              "");
    // The columns have no names, so they are read by position: unreserved parts, services, part
    // order lines, service order lines.
    const auto r = Linhas(*c, "select (select count(*) from OFI_PECA_SOLICITADA where CONTATO = 9770 and SITUACAO = 1 "
                              "and QTD_ALOCADA is null), (select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = "
                              "9770 and SITUACAO = 1), (select count(*) from OFI_PECA_OS where CONTATO = 9770), (select "
                              "count(*) from OFI_SERVICO_OS where CONTATO = 9770) from RDB$DATABASE");
    // A row can also be indexed by column name, so the typed index makes it plain that a position
    // is meant.
    EXPECT_EQ(r.at(0)[std::size_t{0}].AsInteger(), 2);
    EXPECT_EQ(r.at(0)[std::size_t{1}].AsInteger(), 1);
    EXPECT_EQ(r.at(0)[std::size_t{2}].AsInteger(), 0);
    EXPECT_EQ(r.at(0)[std::size_t{3}].AsInteger(), 0);
    EXPECT_DOUBLE_EQ(QtdOrcada(*c, 88601), antes);
}

// A shortage is not an error: the call answers success, keeps the line and goes on with the next
// item.
TEST_F(ItensTest, APartTheStockCannotReserveStaysOnTheRequestOnly) {
    auto c = Oficina();
    // One unit is in stock. Asking for 3 reserves nothing, not even the one available, so the
    // following line for 1 can still take it.
    EXPECT_EQ(Inclui(*c, 9760, Itens({Item("PECA", "IT-ESCASSA", 3, 1), Item("PECA", "IT-ESCASSA", 1, 1)}),
                     Solicitacoes({{1, 3, nullptr, 9760}})),
              "");
    const auto l = Linhas(*c, "select P.SITUACAO, P.QTD_ALOCADA, (select count(*) from OFI_PECA_OS O where O.CONTATO = "
                              "P.CONTATO and O.NRO_LANCAMENTO_SOL = P.NRO_LANCAMENTO) as LINHAS from "
                              "OFI_PECA_SOLICITADA P where P.CONTATO = 9760 order by P.NRO_LANCAMENTO");
    ASSERT_EQ(l.size(), 2u);
    // The line without stock has situation 3, no allocated quantity and no order line; the one
    // below it has all three of a reserved part.
    EXPECT_EQ(l[0].Get<int>("SITUACAO"), 3);
    EXPECT_TRUE(l[0]["QTD_ALOCADA"].IsNull());
    EXPECT_EQ(l[0].Get<int>("LINHAS"), 0);
    EXPECT_EQ(l[1].Get<int>("SITUACAO"), 2);
    EXPECT_DOUBLE_EQ(l[1].Get<double>("QTD_ALOCADA"), 1);
    EXPECT_EQ(l[1].Get<int>("LINHAS"), 1);
    // Compared with an absolute value, which works only because this test is the sole user of the
    // scarce part and the fixture starts it at 0.
    EXPECT_DOUBLE_EQ(QtdOrcada(*c, 88605), 1);
}

TEST_F(ItensTest, GreaseAloneIsPricedWithoutWarrantyValuation) {
    auto c = Oficina();
    // No service type: the valuation the call chooses decides. The customer
    // is valued at warranty prices, policy 2 adds 50 % under warranty.
    const Json sols = Solicitacoes({{1, 3, nullptr, 9750, 2, "E", nullptr}});
    // Takes the newest line for the code, because the second call adds another IT-GRAXA line to
    // the same attendance and the older price is still there.
    auto preco = [&](const char* codigo) {
        return Linhas(*c, std::string("select VAL_UNITARIO from OFI_PECA_SOLICITADA where CONTATO = 9750 and "
                                      "ITEM_ESTOQUE_PUB_PAF = '") +
                              codigo + "' order by NRO_LANCAMENTO desc")
            .at(0)
            .Get<double>("VAL_UNITARIO");
    };
    // The customer is valued at warranty prices, but a call with grease alone does not apply that:
    // 20.00 × 1.1 = 22.00.
    ASSERT_EQ(Inclui(*c, 9750, Itens({Item("GRAXA", "IT-GRAXA", 1, 1)}), sols, true, "N", 9650), "");
    EXPECT_DOUBLE_EQ(preco("IT-GRAXA"), 22.00);  // public price + 10 % of policy 2
    // One item of another kind in the same call changes the valuation for all of them, the grease
    // included. The kind is taken from the item's first value, so IT-FILTRO counts as oil here.
    ASSERT_EQ(Inclui(*c, 9750, Itens({Item("GRAXA", "IT-GRAXA", 1, 1), Item("OLEO", "IT-FILTRO", 1, 1)}), sols, true,
                     "N", 9650),
              "");
    // Worked out: 20.00 × 1.5 = 30.00, with the 50 % replacing the 10 % rather than adding to it.
    EXPECT_DOUBLE_EQ(preco("IT-GRAXA"), 30.00);   // + 50 % warranty percentage
    EXPECT_DOUBLE_EQ(preco("IT-FILTRO"), 68.33);  // 45.55 + 22.78
}

TEST_F(ItensTest, RepricingARequestRewritesItsPartsAndTheirOrderLines) {
    auto c = Oficina();
    // The descending sort on ORIGEM puts the request's line, S, before the order's line, O, so
    // index 1 is the order line in the checks below. The request side supplies an empty service
    // type only so that both halves have the same columns.
    auto linhas = [&] {
        return Linhas(*c, "select 'S' as ORIGEM, VAL_UNITARIO, PER_DESCONTO, VAL_DESCONTO, '' as TIPO_SERVICO from "
                          "OFI_PECA_SOLICITADA where CONTATO = 9730 union all select 'O', VAL_UNITARIO, PER_DESCONTO, "
                          "VAL_DESCONTO, TIPO_SERVICO from OFI_PECA_OS where CONTATO = 9730 order by 1 desc");
    };
    // Without price policies: the discount follows the new price.
    InSession(c->SessionId(), [&] { Modulo(*c)->Aplicacao->SetUsa_Politica_Preco(false); });
    // No policy and an empty service type are passed: the line is priced at the plain public price
    // and the order line keeps the type it had.
    c->Call(kOf2, "ObtemNovosValoresOS", {9730, 0, 0, 1, "E", "", "P", "", 0, 0, 0, 0, ""});
    for (const auto& l : linhas()) {
        SCOPED_TRACE(l.Get<std::string>("ORIGEM"));
        EXPECT_DOUBLE_EQ(l.Get<double>("VAL_UNITARIO"), 45.55);
        EXPECT_DOUBLE_EQ(l.Get<double>("PER_DESCONTO"), 10);
        // The percentage is kept and its value worked out again on the whole line: 2 × 45.55 =
        // 91.10, of which 10 % is 9.11.
        EXPECT_DOUBLE_EQ(l.Get<double>("VAL_DESCONTO"), 9.11);
    }
    EXPECT_EQ(linhas().at(1).Get<std::string>("TIPO_SERVICO"), "1");

    // With them, under policy 2: discounts cleared, the order lines take the
    // new service type.
    InSession(c->SessionId(), [&] { Modulo(*c)->Aplicacao->SetUsa_Politica_Preco(true); });
    // The second argument is now policy 2, and "4" is the service type to be written on the order
    // lines.
    c->Call(kOf2, "ObtemNovosValoresOS", {9730, 2, 0, 1, "E", "4", "P", "", 0, 0, 0, 0, ""});
    const auto depois = linhas();
    ASSERT_EQ(depois.size(), 2u);
    for (const auto& l : depois) {
        SCOPED_TRACE(l.Get<std::string>("ORIGEM"));
        // Re-pricing keeps the unrounded 45.55 × 1.1 = 50.105, while inserting the same part
        // stores 50.11. The two paths must not be assumed to agree to the cent.
        EXPECT_DOUBLE_EQ(l.Get<double>("VAL_UNITARIO"), 50.105);
        EXPECT_DOUBLE_EQ(l.Get<double>("PER_DESCONTO"), 0);
        EXPECT_DOUBLE_EQ(l.Get<double>("VAL_DESCONTO"), 0);
    }
    EXPECT_EQ(depois.at(1).Get<std::string>("TIPO_SERVICO"), "4");
}

// All sessions write to one order and one stock row at the same moment, so a line number handed
// out twice or a lost stock update would show in the totals.
TEST_F(ItensTest, EightSessionsReservingTheSamePartGetDistinctOrderLines) {
    constexpr int kSessoes = 8;
    std::vector<std::unique_ptr<Client>> clientes;
    // The sessions are opened one after another beforehand, so the threads contain nothing but the
    // competing calls.
    for (int i = 0; i < kSessoes; ++i) clientes.push_back(Oficina());
    const double antes = QtdOrcada(*clientes[0], 88606);
    // Sized in advance so that each thread writes only its own element; growing the vector from
    // the threads would need a lock.
    std::vector<std::string> respostas(kSessoes);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads run.
    for (int i = 0; i < kSessoes; ++i)
        threads.emplace_back([&, i] {
            // Each session fills its own request, 1 to 8, with two lines of quantities 1 and 2.
            // What they share is the order's line numbering and the reserved quantity of IT-CONC.
            respostas[i] = Inclui(*clientes[i], 9740,
                                  Itens({Item("PECA", "IT-CONC", 1, i + 1), Item("PECA", "IT-CONC", 2, i + 1)}),
                                  Solicitacoes({{i + 1, 3, nullptr, 9740}}));
        });
    // The answers may be read only after every thread has ended, and the assertions then run on
    // the main thread alone.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kSessoes; ++i) EXPECT_EQ(respostas[i], "") << "session " << i;

    Client& c = *clientes[0];
    const auto os = Linhas(c, "select NRO_LANCAMENTO, VENDEDOR from OFI_PECA_OS where NRO_OS = 9740");
    std::set<int> numeros;
    for (const auto& l : os) {
        numeros.insert(l.Get<int>("NRO_LANCAMENTO"));
        // The seller comes from the attendance, the only place where the fixture gives 7 for this
        // order.
        EXPECT_EQ(l.Get<int>("VENDEDOR"), 7);
    }
    EXPECT_EQ(os.size(), 2u * kSessoes);
    // Eight sessions with two lines each make 16 rows, and 16 distinct numbers mean that no two
    // sessions received the same one.
    EXPECT_EQ(numeros.size(), 2u * kSessoes);
    const double alocada =
        Linhas(c, "select sum(QTD_ALOCADA) as S from OFI_PECA_SOLICITADA where CONTATO = 9740").at(0).Get<double>("S");
    // Each session reserves 1 + 2 = 3, so 24 in all, well within the stock of 1000.
    EXPECT_DOUBLE_EQ(alocada, 3.0 * kSessoes);
    // The stock row must have grown by the same 24 as the lines add up to; an update overwritten
    // by another session would leave it lower.
    EXPECT_DOUBLE_EQ(QtdOrcada(c, 88606) - antes, alocada);
}

}  // namespace
