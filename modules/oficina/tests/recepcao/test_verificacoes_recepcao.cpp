// The reception checks against hand-built vehicles, orders and requests of a
// session processing 15/12/2026: the release of a reception by months since
// the first sale and requested value, the order states that still allow
// changes, the odometer against the vehicle's earlier and later orders (10
// rollovers included), the mileage estimate, the labour value against the
// approval and the cash-desk entries with a withholding base.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "suite_oficina.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kOficina = "TdmOficinaServer";

// An order of a vehicle: its reception (with the chassis) and the order.
std::vector<std::string> Ordem(int revenda, int nroOS, const char* chassi, const char* emissao, int km, int virada,
                               const char* situacao, int garantia = 0) {
    const std::string r = std::to_string(revenda), n = std::to_string(nroOS);
    return {"insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI) values (1, " + r + ", " + n + ", '" +
                chassi + "')",
            "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, DTA_EMISSAO, KILOMETRAGEM, NRO_VIRADA, "
            "SITUACAO_OS, SERVICO_GARANTIA) values (1, " +
                r + ", " + n + ", " + n + ", '" + emissao + "', " + std::to_string(km) + ", " +
                std::to_string(virada) + ", '" + situacao + "', " + std::to_string(garantia) + ")"};
}

std::vector<std::string> Fixture() {
    std::vector<std::string> s{
        // Release of a reception: 12 months, 500.00 in branch 1.
        "update OFI_PARAMETRO set PRAZO_GARANTIA_ABERTURA_OS = 12, VLR_AUTORIZADO_ABERTURA_OS = 500 where "
        "EMPRESA = 1 and REVENDA = 1",
        "update OFI_PARAMETRO set PRAZO_GARANTIA_ABERTURA_OS = null, VLR_AUTORIZADO_ABERTURA_OS = 0 where "
        "EMPRESA = 1 and REVENDA = 2",
        // First sale 10 whole months back (334 days) and 13 (400 days).
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, DTA_PRIMEIRA_VENDA) values (1, 'REC6103A', '2026-01-15')",
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, DTA_PRIMEIRA_VENDA) values (1, 'REC6103B', '2025-11-10')",
        // Reception 61031 asks exactly 500.00 (2 x 100 - 10 + 310); 61032 one cent more.
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, QUANTIDADE, VAL_UNITARIO, "
        "VAL_DESCONTO) values (1, 1, 61031, 1, 2, 100, 10)",
        "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, QUANTIDADE, VAL_UNITARIO, "
        "VAL_DESCONTO) values (1, 1, 61031, 1, 1, 310, null)",
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, QUANTIDADE, VAL_UNITARIO, "
        "VAL_DESCONTO) values (1, 1, 61032, 1, 2, 100.005, 10)",
        "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, QUANTIDADE, VAL_UNITARIO, "
        "VAL_DESCONTO) values (1, 1, 61032, 1, 1, 310, 0)",
        // Orders whose lines may or may not change.
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, SITUACAO_OS, SERVICO_EXTERNO, SERVICO_INTERNO, "
        "SERVICO_REVISAO, SERVICO_GARANTIA, SERVICO_PMS_SCANIA) values (1, 1, 61070, '1', 2, 0, 1, 9, 2)",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, SITUACAO_OS, SERVICO_EXTERNO) values (1, 1, 61071, "
        "'8', 0)",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, SITUACAO_OS, SERVICO_INTERNO, SITUACAO_LANCAMENTO) "
        "values (1, 1, 61072, '1', 0, 'F')",
        // Mileage: a current reading; an average only; an average and an
        // order 4 months after the sale at 2250 km (562.5 a month).
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, KM_ATUAL, KM_MEDIA, DTA_VENDA) values (1, 'REC6103KA', "
        "12345, 1000, '2026-02-15')",
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, KM_ATUAL, KM_MEDIA, DTA_VENDA) values (1, 'REC6103BK', 0, "
        "1000, '2026-02-15')",
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, KM_MEDIA, DTA_VENDA) values (1, 'REC6103BO', 1000, "
        "'2026-02-15')",
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, KM_MEDIA, DTA_VENDA) values (1, 'REC6103B0', 1000, "
        "'2026-02-15')",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO) values (1, 1, 61081, 1)",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO) values (1, 1, 61083, 1)",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO) values (1, 1, 61084, 1)",
        // Labour within the approval: request 1 of reception 61050 with
        // budget 1 approved at 100.00; requested services 50 and 2 x 10 - 10;
        // the order's line 80 (no discount). Request 2 has no budget.
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_ORCAMENTO) values "
        "(1, 1, 61050, 1, 1, 1)",
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO) values (1, 1, 61050, "
        "2, 2)",
        "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, APROVACAO) values (1, 1, 61050, 1, "
        "61050)",
        "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, VAL_APROVADO_MO) values (1, 1, 61050, 100)",
        "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO) values (1, 1, 61050, 1, 1, 1, 1, 50, 0)",
        "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO) values (1, 1, 61050, 1, 1, 2, 2, 10, 10)",
        "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
        "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO) values (1, 1, 61050, 2, 2, 1, 1, 999, 0)",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, NRO_SOLICITACAO, QUANTIDADE, "
        "VAL_SERVICO, VAL_DESCONTO) values (1, 1, 61050, 1, 1, 1, 80, null)",
        // Cash-desk entries of contacts 61060 (10/12/2026) and 61061.
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO) values (1, 1, 61060, '2026-12-10 09:30:00')",
        "insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO, CLIENTE_EMISSAO_NF, VAL_BASE_PCC) values (1, 1, "
        "61060, 777, 10)",
        "insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO, CLIENTE_EMISSAO_NF, VAL_BASE_PCC, SITUACAO) values "
        "(1, 1, 61060, 779, 10, 'E')",
        "insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO, CLIENTE_EMISSAO_NF, VAL_BASE_PCC, SITUACAO) values "
        "(1, 1, 61060, 780, 0, 'A')",
    };
    auto mais = [&s](std::vector<std::string> v) { s.insert(s.end(), v.begin(), v.end()); };
    // Vehicle KM: 10000 in branch 2, 20000 (changed below), 30000; a
    // cancelled order with 90000 does not count.
    mais(Ordem(2, 61041, "REC6103KM", "2026-10-01 10:00:00", 10000, 0, "9"));
    mais(Ordem(1, 61042, "REC6103KM", "2026-11-01 09:00:00", 20000, 0, "9"));
    mais(Ordem(1, 61043, "REC6103KM", "2026-12-01 09:00:00", 30000, 0, "9"));
    mais(Ordem(1, 61044, "REC6103KM", "2026-12-10 09:00:00", 90000, 0, "7"));
    // A warranty order whose warranty work is in state 3.
    mais(Ordem(1, 61045, "REC6103KG", "2026-12-01 09:00:00", 50000, 0, "9", 3));
    // Ten rollovers.
    mais(Ordem(1, 61046, "REC6103KV", "2026-12-01 09:00:00", 500, 10, "9"));
    // Readings that go down: 40000, then 35000 (changed below), then 30000.
    mais(Ordem(1, 61047, "REC6103KX", "2026-10-01 09:00:00", 40000, 0, "9"));
    mais(Ordem(1, 61048, "REC6103KX", "2026-11-01 09:00:00", 35000, 0, "9"));
    mais(Ordem(1, 61049, "REC6103KX", "2026-12-01 09:00:00", 30000, 0, "9"));
    // Mileage orders: with lines 2250 km on 15/06; later ones without lines
    // or at 50 km; one in the sale's month.
    mais(Ordem(1, 61081, "REC6103BO", "2026-06-15 10:00:00", 2250, 0, "9"));
    mais(Ordem(1, 61082, "REC6103BO", "2026-09-15 10:00:00", 9000, 0, "9"));
    mais(Ordem(1, 61083, "REC6103BO", "2026-10-15 10:00:00", 50, 1, "9"));
    mais(Ordem(1, 61084, "REC6103B0", "2026-03-01 10:00:00", 900, 0, "9"));
    return s;
}

class ReceptionChecksTest : public dms::oficina::teste::SuiteOficina<Fixture> {
protected:
    static std::unique_ptr<Client> Oficina() { return SessaoOficina<TdmOficinaServer>(kOficina, {kOficina}); }
    static void Marca(Client& c, const std::string& marca) { MudaMarca<TdmOficinaServer>(c, kOficina, marca); }
    static bool Bool(Client& c, const char* metodo, const Json& args) {
        return c.Call(kOficina, metodo, args).result.get<bool>();
    }
};

TEST_F(ReceptionChecksTest, AReceptionIsReleasedWithinTheMonthsAndTheAuthorisedValue) {
    auto c = Oficina();
    struct Caso {
        int revenda;
        int contato;
        const char* chassi;
        bool esperado;
    } casos[] = {
        {1, 61031, "REC6103A", true},    // 10 months, exactly 500.00
        {1, 61032, "REC6103A", false},   // 500.01
        {1, 61031, "REC6103B", false},   // 13 whole months
        {1, 61031, "REC6103C", false},   // no vehicle record: sold long ago
        {1, 61031, "", false},           // no chassis
        {1, 99999, "REC6103A", true},    // nothing requested
        {2, 61031, "REC6103A", false},   // nothing configured
        {9, 61031, "REC6103A", false},   // no parameters at all
    };
    for (const Caso& k : casos)
        EXPECT_EQ(Bool(*c, "LiberaAtendimentoOFI", {1, k.revenda, k.contato, k.chassi}), k.esperado)
            << k.revenda << " " << k.contato << " " << k.chassi;
}

TEST_F(ReceptionChecksTest, AnOrdersLinesChangeWhileItsStatesAllow) {
    auto c = Oficina();
    struct Caso {
        const char* marca;
        int nroOS;
        const char* tipo;
        bool esperado;
    } casos[] = {
        {"VW", 99999, "E", true},    // a new order
        {"VW", 61071, "X", false},   // state 8
        {"VW", 61070, "E", false},   // external work beyond state 1
        {"VW", 61070, "I", true},
        {"VW", 61070, "R", true},    // state 1
        {"VW", 61070, "G", false},
        {"VW", 61070, "C", true},    // Scania contract work outside Scania
        {"SCA", 61070, "C", false},
        {"VW", 61070, "F", true},    // no condition for other types
        {"VW", 61072, "I", false},   // the order's lines are closed
    };
    for (const Caso& k : casos) {
        Marca(*c, k.marca);
        EXPECT_EQ(Bool(*c, "LiberaManutencao", {k.nroOS, k.tipo}), k.esperado) << k.marca << " " << k.nroOS << " "
                                                                                << k.tipo;
    }
}

TEST_F(ReceptionChecksTest, AnOdometerReadingIsCheckedAgainstTheVehiclesOrders) {
    auto c = Oficina();
    const std::string m1 = "Quilometragem do veículo inferior/igual a quilometragem anterior. ";
    const std::string m2 = "Quilometragem do veículo inferior a quilometragem da O.S. anterior. ";
    const std::string m3 = "Quilometragem do veículo superior a quilometragem da próxima O.S. ";
    struct Caso {
        const char* marca;
        const char* chassi;
        int virada;
        int km;
        const char* emissao;
        const char* tipo;
        int nroOSAtual;
        bool altera;
        std::string erro;
    } casos[] = {
        // New readings against the latest order 61043 (30000).
        {"VW", "REC6103KM", 0, 30000, "15/12/2026 10:00", "E", 0, false, ""},
        {"VW", "REC6103KM", 0, 29999, "15/12/2026 10:00", "E", 0, false,
         m2 + "Revenda [1] O.S. [61043] KM [0][30000]"},
        {"VW", "REC6103KM", 1, 100, "15/12/2026 10:00", "E", 0, false, ""},
        {"VW", "REC6103KM", 0, 25000, "15/12/2026 10:00", "E", 61043, false, ""},  // 61042 is then the latest
        {"VW", "REC6103KN", 0, 1, "15/12/2026 10:00", "E", 0, false, ""},          // no order at all
        {"MBB", "REC6103KM", 0, 30000, "15/12/2026 10:00", "E", 0, false,
         m1 + "Revenda [1] O.S. [61043] KM [0][30000]"},
        {"MBB", "REC6103KM", 0, 30000, "2026-12-01T14:00:00", "E", 0, false, ""},  // same day
        {"MBB", "REC6103KM", 0, 29999, "01/12/2026 14:00", "E", 0, false,
         m2 + "Revenda [1] O.S. [61043] KM [0][30000]"},
        {"FORD", "REC6103KM", 0, 30000, "01/12/2026 08:00", "EG", 0, false,
         m1 + "Revenda [1] O.S. [61043] KM [0][30000]"},
        {"FORD", "REC6103KM", 0, 30000, "30/11/2026 23:00", "G", 0, false, ""},
        {"FORD", "REC6103KM", 0, 29000, "30/11/2026 23:00", "G", 0, false,
         m2 + "Revenda [1] O.S. [61043] KM [0][30000]"},
        {"FORD", "REC6103KM", 0, 30000, "15/12/2026 10:00", "E", 0, false, ""},
        {"FORD", "REC6103KG", 0, 100, "15/12/2026 10:00", "G", 0, false, ""},  // warranty work in state 3
        {"FORD", "REC6103KG", 0, 100, "15/12/2026 10:00", "E", 0, false,
         m2 + "Revenda [1] O.S. [61045] KM [0][50000]"},
        // Ten rollovers order after nine.
        {"VW", "REC6103KV", 9, 99999999, "15/12/2026 10:00", "E", 0, false,
         m2 + "Revenda [1] O.S. [61046] KM [10][500]"},
        {"VW", "REC6103KV", 10, 600, "15/12/2026 10:00", "E", 0, false, ""},
        {"VW", "REC6103KV", 11, 0, "15/12/2026 10:00", "E", 0, false, ""},
        // Changing order 61042 between 61041 (10000, branch 2) and 61043.
        {"VW", "REC6103KM", 0, 15000, "01/11/2026 09:00", "E", 61042, true, ""},
        {"VW", "REC6103KM", 0, 10000, "01/11/2026 09:00", "E", 61042, true, ""},
        {"VW", "REC6103KM", 0, 9000, "01/11/2026 09:00", "E", 61042, true,
         m2 + "Revenda [2] O.S. [61041] KM [0][10000]"},
        {"VW", "REC6103KM", 0, 30001, "01/11/2026 09:00", "E", 61042, true,
         m3 + "Revenda [1] O.S. [61043] KM [0][30000]"},
        {"MBB", "REC6103KM", 0, 10000, "01/11/2026 09:00", "E", 61042, true,
         m1 + "Revenda [2] O.S. [61041] KM [0][10000]"},
        {"MBB", "REC6103KM", 0, 10000, "01/10/2026 18:00", "E", 61042, true, ""},  // the previous order's day
        // The latest order has no next one; the first none before it.
        {"VW", "REC6103KM", 9, 99999999, "01/12/2026 09:00", "E", 61043, true, ""},
        {"VW", "REC6103KX", 0, 0, "01/10/2026 09:00", "E", 61047, true, ""},
        // No order sets no bound: neither a first reading of 0 under MBB nor
        // ten rollovers on the latest order are refused.
        {"MBB", "REC6103KX", 0, 0, "02/10/2026 09:00", "E", 61047, true, ""},
        {"VW", "REC6103KM", 10, 5, "01/12/2026 09:00", "E", 61043, true, ""},
        // Below the previous and above the next: the next one's message.
        {"VW", "REC6103KX", 0, 35000, "01/11/2026 09:00", "E", 61048, true,
         m3 + "Revenda [1] O.S. [61049] KM [0][30000]"},
    };
    for (const Caso& k : casos) {
        Marca(*c, k.marca);
        auto r = c->Call(kOficina, "ValidaUltimaKM",
                         {1, k.virada, k.km, k.chassi, k.emissao, k.tipo, "lixo", k.nroOSAtual, k.altera});
        EXPECT_EQ(r.params[6].get<std::string>(), k.erro) << k.marca << " " << k.chassi << " " << k.km;
        EXPECT_EQ(r.result.get<bool>(), k.erro.empty()) << k.marca << " " << k.chassi << " " << k.km;
    }
}

TEST_F(ReceptionChecksTest, TheCurrentMileageIsReadOrEstimated) {
    auto c = Oficina();
    struct Caso {
        const char* chassi;
        int esperado;
    } casos[] = {
        {"REC6103KA", 12345},  // the reading on record
        {"REC6103BK", 10000},  // 1000 a month for 10 months
        {"REC6103BO", 5620},   // 2250 km in 4 months: 562.5 -> 562, times 10
        {"REC6103B0", 0},      // an order in the sale's month
        {"REC6103ZZ", 0},      // no record
    };
    for (const Caso& k : casos)
        EXPECT_EQ(c->Call(kOficina, "BuscaKmAtual", {1, k.chassi}).result.get<int>(), k.esperado) << k.chassi;
}

TEST_F(ReceptionChecksTest, AServiceValueStaysWithinTheApprovedLabour) {
    auto c = Oficina();
    struct Caso {
        int solicitacao;
        int lancamento;
        int nroOS;
        double novo;
        bool esperado;
    } casos[] = {
        {1, 0, 0, 40.0005, true},  // 60 + 40.0005 within 0.001 of 100
        {1, 0, 0, 40.01, false},
        {1, 1, 0, 90, true},  // line 1 replaced: 10 + 90
        {1, 1, 0, 90.01, false},
        {1, 0, 61050, 20, true},  // the order's line 80
        {1, 0, 61050, 20.01, false},
        {1, 1, 61050, 100, true},
        {2, 0, 0, 0, false},  // no budget, no approval
    };
    for (const Caso& k : casos)
        EXPECT_EQ(Bool(*c, "ValServicoDentroAprov", {1, 1, 61050, k.solicitacao, k.lancamento, k.nroOS, k.novo}),
                  k.esperado)
            << k.solicitacao << " " << k.lancamento << " " << k.nroOS << " " << k.novo;
}

TEST_F(ReceptionChecksTest, TheInvoicedCustomerHasCashDeskEntriesWithAWithholdingBase) {
    auto c = Oficina();
    EXPECT_TRUE(Bool(*c, "VerificaContatoPendente", {777, "10/12/2026"}));
    EXPECT_TRUE(Bool(*c, "VerificaContatoPendente", {777, "2026-12-10T09:30:00"}));
    EXPECT_FALSE(Bool(*c, "VerificaContatoPendente", {777, "11/12/2026"}));
    EXPECT_FALSE(Bool(*c, "VerificaContatoPendente", {778, "01/01/2026"}));  // another customer
    EXPECT_FALSE(Bool(*c, "VerificaContatoPendente", {779, "01/01/2026"}));  // entry in state E
    EXPECT_FALSE(Bool(*c, "VerificaContatoPendente", {780, "01/01/2026"}));  // no withholding base
}

// A database whose approvals cannot be read: the error reaches the client
// instead of approving the value.
class ApprovalReadErrorTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            RunStatements(database, {"alter table GER_APROVACAO drop VAL_APROVADO_MO"});
        });
    }
};

TEST_F(ApprovalReadErrorTest, AReadingErrorReachesTheClient) {
    auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
    EXPECT_THROW(c->Call(kOficina, "ValServicoDentroAprov", {1, 1, 61050, 1, 0, 0, 1.0}), ServerError);
}

}  // namespace
