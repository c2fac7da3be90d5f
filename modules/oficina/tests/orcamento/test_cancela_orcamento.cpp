// Cancelling a budget: reservations given back to the budgeted stock,
// commitments released at the quantities as stored (half a litre of oil
// included), pending parts removed, the copy of the parts kept with the
// budget and the requests detached; a run that would leave the stock
// inconsistent changes nothing. Checked against a hand-computed table.
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../src/oficina_ct/oficina_ct_server.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "suite_oficina.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kCT = "TdmOficinaCTServer";
constexpr const char* kConexao = "TdmConexaoServer";
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// An item of company 1 with its stock in branch 1.
std::vector<std::string> Item(int item, const char* pub, const char* contabil, const char* orcada,
                              const char* comprometida) {
    const std::string i = std::to_string(item);
    return {"insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) values (1, " + i + ", '" + pub +
                "')",
            "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, "
            "QTD_COMPROMETIDA, VAL_ESTOQUE) values (1, 1, " +
                i + ", " + contabil + ", " + orcada + ", " + comprometida + ", 0)"};
}

// A reception of customer 777 with a budget per number given.
std::vector<std::string> Atendimento(int contato, const char* cliente) {
    const std::string c = std::to_string(contato);
    return {"insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, CLIENTE) values (1, 1, " + c +
                ", '2026-12-14 08:00:00', 'A', " + cliente + ")",
            "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO) values (1, 1, " + c + ", 1)"};
}

std::string Orcamento(int contato, int nro) {
    return "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, SITUACAO) values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", 1)";
}

std::string Solicitacao(int contato, int nro, int orcamento, int situacao = 1) {
    return "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
           "TIPO_SERVICO_OS, NRO_ORCAMENTO) values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", " + std::to_string(nro) + ", " +
           std::to_string(situacao) + ", 'E', " + std::to_string(orcamento) + ")";
}

std::string Peca(int contato, int nro, int lancamento, int item, const char* quantidade, const char* alocada,
                 int situacao) {
    return "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
           "ITEM_ESTOQUE, QUANTIDADE, QTD_ALOCADA, VAL_UNITARIO, VAL_DESCONTO, SITUACAO) values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", " + std::to_string(nro) + ", " +
           std::to_string(lancamento) + ", " + std::to_string(item) + ", " + quantidade + ", " + alocada +
           ", 10, 0, " + std::to_string(situacao) + ")";
}

std::vector<std::string> Fixture() {
    std::vector<std::string> s{
        "update or insert into PEC_PARAMETRO (EMPRESA, REVENDA, COMPROMETE_ITEM_PENDENTE) values (1, 1, 'S') "
        "matching (EMPRESA, REVENDA)",
        "update or insert into FAT_CLIENTE (CLIENTE, NOME) values (777, 'Cliente do Orçamento') matching (CLIENTE)",
    };
    auto mais = [&s](std::vector<std::string> v) { s.insert(s.end(), v.begin(), v.end()); };
    // Stock before: A reserved 3 for budget 1 and 1 for budget 2; B 2
    // reserved and 5 committed; the oil 1.5 litres reserved and committed.
    mais(Item(71451, "PECA-A", "10", "4", "0"));
    mais(Item(71452, "PECA-B", "10", "2", "5"));
    mais(Item(71453, "OLEO-5W30", "20", "1.5", "1.5"));
    mais(Item(71454, "PECA-D", "10", "-0.5", "0"));
    mais(Item(71455, "PECA-E", "10", "0", "0"));

    // 71450: budget 1 holds request 1 (four parts, a pending one), budget 2
    // request 3; payment lines of the attendance.
    mais(Atendimento(71450, "777"));
    mais({Orcamento(71450, 1), Orcamento(71450, 2), Solicitacao(71450, 1, 1), Solicitacao(71450, 3, 2),
          Peca(71450, 1, 1, 71451, "3", "3", 2), Peca(71450, 1, 2, 71452, "2", "2", 4),
          Peca(71450, 1, 3, 71453, "0.5", "0.5", 2), Peca(71450, 1, 4, 71455, "1", "0", 1),
          Peca(71450, 3, 1, 71451, "1", "1", 2),
          "insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR, NRO_SOLICITACAO, "
          "NRO_LANCAMENTO, QUANTIDADE) values (1, 1, 71451, 71450, 1, 1, 1, 3)",
          "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, VALOR) values (1, 1, "
          "71450, 1, 1, 100)",
          "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, VALOR) values (1, 1, "
          "71450, 2, 9999, 50)"});

    // 71460: released parts on an item whose budgeted stock is negative,
    // then on a sound one.
    mais(Atendimento(71460, "777"));
    mais({Orcamento(71460, 1), Solicitacao(71460, 1, 1), Peca(71460, 1, 1, 71454, "1", "0", 5),
          Peca(71460, 1, 2, 71455, "1", "0", 5)});

    // 71480: a sound release on request 1; request 2, cancelled, still holds
    // a reservation under the same budget.
    mais(Atendimento(71480, "777"));
    mais({Orcamento(71480, 1), Solicitacao(71480, 1, 1), Solicitacao(71480, 2, 1, 8),
          Peca(71480, 1, 1, 71455, "1", "0", 5)});
    mais(Item(71456, "PECA-RESERVADA", "10", "1", "0"));
    mais({Peca(71480, 2, 1, 71456, "1", "1", 2)});

    // 71470: the attendance's customer is not registered.
    mais(Atendimento(71470, "778"));
    mais({Orcamento(71470, 1), Solicitacao(71470, 1, 1), Peca(71470, 1, 1, 71455, "1", "0", 1)});

    // 71491, 71492: the demo's customers of 11 and 14 digits.
    for (const auto& [contato, cliente] : {std::pair{71491, "12345678909"}, std::pair{71492, "98765432000198"}}) {
        mais(Atendimento(contato, cliente));
        mais({Orcamento(contato, 1), Solicitacao(contato, 1, 1), Peca(contato, 1, 1, 71455, "1", "0", 1)});
    }

    // Maintenance contracts of the demo car: one in force, one expired, one
    // of another vehicle.
    for (const char* c : {"71401, '2020-01-01', null", "71402, '2020-01-01', '2021-01-01'",
                          "71403, '2020-01-01', null"})
        s.push_back(std::string("insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL, "
                                "DTA_FINAL) values (1, 1, ") +
                    c + ")");
    s.push_back("insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (1, 1, 71401, "
                "'9BWZZZ377VT004251')");
    s.push_back("insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (1, 1, 71402, "
                "'9BWZZZ377VT004251')");
    s.push_back("insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (1, 1, 71403, 'OUTRO')");
    // A ZUMA vehicle whose model of company 2 stands for automaker model
    // "ZM-1"; company 1 sells the same automaker model as "Z1-LOCAL".
    for (const char* m : {"2, 'Z2-MOD', 'Modelo da empresa 2', 24, 'ZM-1'", "1, 'Z1-LOCAL', 'Modelo local', 36, 'ZM-1'"})
        s.push_back(std::string("insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO, PRAZO_GARANTIA, MODELO_ZUMARO) "
                                "values (") +
                    m + ")");
    s.push_back("insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO) values (2, 'ZUMA71490', 'Z2-MOD')");
    return s;
}

class BudgetCancellationTest : public dms::oficina::teste::SuiteOficina<Fixture> {
protected:
    static std::unique_ptr<Client> CT(const std::string& marca = "VW") {
        return SessaoOficina<dms::TdmOficinaCTServer>(kCT, {kCT}, marca);
    }
    struct Resposta {
        bool ok;
        std::vector<std::string> mensagens;
    };
    static Resposta Cancela(Client& c, int contato, int orcamento) {
        Resposta r;
        r.ok = c.Call(kCT, "CancelaOrcamento", {contato, orcamento, -1, -1, kCallback},
                      [&](const std::string&, const Json& v) {
                          r.mensagens.push_back(v.get<std::string>());
                          return Json(true);
                      })
                   .result.get<bool>();
        return r;
    }
    static int Int(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    static std::string Txt(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }
    // The budgeted and committed stock of an item: "orcada/comprometida".
    static std::string Estoque(Client& c, int item) {
        return Txt(c, "select QTD_ORCADA || '/' || QTD_COMPROMETIDA from PEC_ITEM_REVENDA where EMPRESA = 1 and "
                      "REVENDA = 1 and ITEM_ESTOQUE = " +
                          std::to_string(item));
    }
};

TEST_F(BudgetCancellationTest, ACancelledBudgetGivesItsReservationsBack) {
    auto c = CT();
    const Resposta r = Cancela(*c, 71450, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.mensagens.empty());

    // Hand-computed stock: A 4 - 3 (budget 2's unit stays), B 2 - 2 and
    // 5 - 2 committed, the oil 1.5 - 0.5 both; E never moved.
    struct Linha {
        int item;
        const char* estoque;
    } esperado[] = {{71451, "1.0000/0.0000"}, {71452, "0.0000/3.0000"}, {71453, "1.0000/1.0000"},
                    {71455, "0.0000/0.0000"}};
    for (const Linha& l : esperado) EXPECT_EQ(Estoque(*c, l.item), l.estoque) << l.item;

    const std::string p = " where EMPRESA = 1 and REVENDA = 1 and CONTATO = 71450";
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ORCAMENTO" + p + " and NRO_ORCAMENTO = 1"), 8);
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ORCAMENTO" + p + " and NRO_ORCAMENTO = 2"), 1);
    EXPECT_EQ(Txt(*c, "select list(NRO_LANCAMENTO || ':' || SITUACAO, ',') from (select * from OFI_PECA_SOLICITADA" +
                          p + " and NRO_SOLICITACAO = 1 order by NRO_LANCAMENTO)"),
              "1:1,2:1,3:1,4:1");
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_PECA_SOLICITADA" + p + " and NRO_SOLICITACAO = 3"), 2);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_PECA_PENDENTE" + p), 0);
    // The copy of the budget's parts, as they stand after the release.
    EXPECT_EQ(Txt(*c, "select list(NRO_ORCAMENTO || ':' || NRO_LANCAMENTO || ':' || ITEM_ESTOQUE || ':' || QUANTIDADE "
                      "|| ':' || SITUACAO, ',') from (select * from OFI_PECA_ORCAMENTO" +
                          p + " order by NRO_LANCAMENTO)"),
              "1:1:71451:3.0000:1,1:2:71452:2.0000:1,1:3:71453:0.5000:1,1:4:71455:1.0000:1");
    // Request 1 leaves the budget; request 3 keeps its own.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SOLICITACAO" + p + " and NRO_ORCAMENTO is null"), 1);
    EXPECT_EQ(Int(*c, "select NRO_ORCAMENTO from OFI_SOLICITACAO" + p + " and NRO_SOLICITACAO = 3"), 2);
    // Payment lines of the company's conditions go; another condition stays.
    EXPECT_EQ(Txt(*c, "select list(CONDICAO) from OFI_FORMA_PAGAMENTO" + p), "9999");
    // The after-sales contact of customer 777.
    EXPECT_EQ(Txt(*c, "select cast(P.CLIENTE as varchar(20)) from CAC_CONTATO C join CAC_CONTATO P on P.EMPRESA = "
                      "C.EMPRESA and P.REVENDA = C.REVENDA and P.CONTATO = C.CONTATO_POSVENDA where C.EMPRESA = 1 and "
                      "C.REVENDA = 1 and C.CONTATO = 71450"),
              "777");
}

TEST_F(BudgetCancellationTest, AnInconsistentStockOrNoBudgetChangesNothing) {
    auto c = CT();
    const std::string erro = "mtError#$#[Erro 2422] Orçamento não cancelado. Erro ao descomprometer o item [PECA-E].";
    Resposta r = Cancela(*c, 71460, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagens, std::vector<std::string>{erro});  // the last part read
    const std::string p = " where EMPRESA = 1 and REVENDA = 1 and CONTATO = 71460";
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ORCAMENTO" + p), 1);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_PECA_SOLICITADA" + p + " and SITUACAO = 5"), 2);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SOLICITACAO" + p + " and NRO_ORCAMENTO = 1"), 1);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_PECA_ORCAMENTO" + p), 0);

    // A part still reserved under the budget (its request is cancelled, so
    // nothing released it) is the one named.
    r = Cancela(*c, 71480, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagens,
              std::vector<std::string>{
                  "mtError#$#[Erro 2422] Orçamento não cancelado. Erro ao descomprometer o item [PECA-RESERVADA]."});
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ORCAMENTO where EMPRESA = 1 and REVENDA = 1 and CONTATO = 71480"), 1);
    EXPECT_EQ(Estoque(*c, 71456), "1.0000/0.0000");

    // No budget number: refused, nothing released.
    for (int orcamento : {0, -1}) {
        r = Cancela(*c, 71450, orcamento);
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.mensagens.size(), 1u);
        EXPECT_EQ(r.mensagens[0].rfind("mtError#$#[Erro 2422] Orçamento não cancelado.", 0), 0u) << r.mensagens[0];
    }
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_PECA_SOLICITADA where EMPRESA = 1 and REVENDA = 1 and CONTATO = "
                      "71450 and NRO_SOLICITACAO = 3"),
              2);
}

TEST_F(BudgetCancellationTest, AMissingCustomerSkipsTheAfterSalesContact) {
    auto c = CT();
    const int contatos = Int(*c, "select count(*) from CAC_CONTATO");
    const Resposta r = Cancela(*c, 71470, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.mensagens.empty());
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ORCAMENTO where EMPRESA = 1 and REVENDA = 1 and CONTATO = 71470"), 8);
    EXPECT_EQ(Int(*c, "select count(*) from CAC_CONTATO"), contatos);
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_ERRO where FORMULARIO = 'CancelaOrcamento' and MENSAGEM "
                      "containing '71470'"),
              1);
}

// A customer code past 32 bits is an ordinary customer: the after-sales
// contact is opened for him, and nothing is logged.
TEST_F(BudgetCancellationTest, ElevenAndFourteenDigitCustomersGetTheirAfterSalesContact) {
    auto c = CT();
    for (const auto& [contato, cliente] : {std::pair{71491, "12345678909"}, std::pair{71492, "98765432000198"}}) {
        SCOPED_TRACE(cliente);
        const Resposta r = Cancela(*c, contato, 1);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.mensagens.empty());
        const std::string p = " where C.EMPRESA = 1 and C.REVENDA = 1 and C.CONTATO = " + std::to_string(contato);
        EXPECT_EQ(Txt(*c, "select cast(P.CLIENTE as varchar(20)) from CAC_CONTATO C join CAC_CONTATO P on P.EMPRESA = "
                          "C.EMPRESA and P.REVENDA = C.REVENDA and P.CONTATO = C.CONTATO_POSVENDA" +
                              p),
                  cliente);
        EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_ERRO where FORMULARIO = 'CancelaOrcamento' and MENSAGEM "
                          "containing '" +
                              std::to_string(contato) + "'"),
                  0);
    }
}

// The value of a packet's column in a row, as JSON.
Json Valor(const Json& pacote, std::size_t linha, const std::string& coluna) {
    const Json& campos = pacote.at("fields");
    for (std::size_t i = 0; i < campos.size(); ++i)
        if (campos[i].at("name") == coluna) return pacote.at("rows").at(linha).at(i);
    ADD_FAILURE() << "no column " << coluna;
    return nullptr;
}

TEST_F(BudgetCancellationTest, TheReceptionScreenGetsItsRegistries) {
    auto c = CT();
    const Json intocado{{"$packet", {{"fields", Json::array()}, {"rows", Json::array()}}}};
    auto chama = [&](bool novoVeiculo) {
        Json args{41, novoVeiculo, "9BWZZZ377VT004251"};
        for (int i = 0; i < 10; ++i) args.push_back(i == 7 ? intocado : Json(nullptr));
        const Json params = c->Call(kCT, "AtualizaDatasetAT", args).params;
        Json pacotes = Json::array();
        for (const Json& v : params) pacotes.push_back(v.is_object() && v.contains("$packet") ? v["$packet"] : v);
        return pacotes;
    };
    const Json p = chama(false);
    EXPECT_EQ(p[4].at("rows").size(), 1u);  // the advisor
    EXPECT_EQ(Valor(p[4], 0, "VENDEDOR"), 41);
    EXPECT_EQ(Valor(p[6], 0, "DEPARTAMENTO"), 30);  // the workshop department
    EXPECT_EQ(p[8].at("rows").size(), 1u);          // the branch's parameters
    ASSERT_EQ(p[10].at("rows").size(), 1u);
    EXPECT_EQ(Valor(p[10], 0, "CHASSI"), "9BWZZZ377VT004251");
    ASSERT_EQ(p[12].at("rows").size(), 1u);  // only the contract in force
    EXPECT_EQ(Valor(p[12], 0, "CONTRATO"), 71401);
    // A new vehicle: its record stays as the client sent it.
    EXPECT_EQ(chama(true)[10], intocado["$packet"]);
}

TEST_F(BudgetCancellationTest, UnderZumaTheModelsComeFromTheVehiclesCompany) {
    auto c = CT("ZUMA");
    Json args{41, false, "ZUMA71490"};
    for (int i = 0; i < 10; ++i) args.push_back(nullptr);
    const Json p = c->Call(kCT, "AtualizaDatasetAT", args).params;
    const Json& modelos = p[3].at("$packet");
    ASSERT_EQ(modelos.at("rows").size(), 1u);  // only company 2's models
    EXPECT_EQ(Valor(modelos, 0, "MODELO"), "Z2-MOD");
    // The record's warranty term is that of company 1's model of "ZM-1".
    const Json& ficha = p[10].at("$packet");
    ASSERT_EQ(ficha.at("rows").size(), 1u);
    EXPECT_EQ(Valor(ficha, 0, "PRAZO_GARANTIA"), 36);
}

}  // namespace
