// The vehicle search end to end: the demo stock with three used vehicles
// added, a pool vehicle and an appraisal, searched with a price range and
// two option lines; and the branch selection that carries SQL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vendas_teste.h"

namespace {

using Json = nlohmann::json;
using vendas_teste::kVeiculo;

class BuscaVeiculosTest : public vendas_teste::VendasSuite {
protected:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& banco) {
            RunStatements(
                banco,
                {
                    "insert into VEI_OPCIONAL_MODELO (EMPRESA, MODELO, OPCIONAL, OPCIONAL_PUB) values "
                    "(1, 'GOLF-GTI', 'ROD39', 'ZZ9')",
                    "insert into VEI_OPCIONAL_MODELO (EMPRESA, MODELO, OPCIONAL, OPCIONAL_PUB) values "
                    "(1, 'GOLF-GTI', 'BAN39', 'BB1')",
                    // Used vehicles: at the lower bound, 0.01 below it, and without a requested option.
                    "insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, SITUACAO, REVENDA_ORIGEM, "
                    "RESERVADO, PRECO_CONCESSIONARIA, CLIENTE_RESERVA) values (1, 3901, 'GOLF-GTI', 'CH3901', 'U', 38, "
                    "1, 'N', 50000.00, 3901)",
                    "insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, SITUACAO, REVENDA_ORIGEM, "
                    "RESERVADO, PRECO_CONCESSIONARIA) values (1, 3902, 'GOLF-GTI', 'CH3902', 'U', 38, 1, 'N', 49999.99)",
                    "insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, SITUACAO, REVENDA_ORIGEM, "
                    "RESERVADO, PRECO_CONCESSIONARIA) values (1, 3903, 'GOLF-GTI', 'CH3903', 'U', 38, 1, 'N', 60000.00)",
                    "insert into FAT_CLIENTE (CLIENTE, NOME) values (3901, 'Cliente da reserva')",
                    "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI) values (1, 'CH3901')",
                    "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI) values (1, 'CH3902')",
                    "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI) values (1, 'CH3903')",
                    "insert into OFI_FICHA_OPCIONAL (EMPRESA, CHASSI, MODELO, OPCIONAL) values (1, 'CH3901', "
                    "'GOLF-GTI', 'ROD39')",
                    "insert into OFI_FICHA_OPCIONAL (EMPRESA, CHASSI, MODELO, OPCIONAL) values (1, 'CH3902', "
                    "'GOLF-GTI', 'ROD39')",
                    "insert into OFI_FICHA_OPCIONAL (EMPRESA, CHASSI, MODELO, OPCIONAL) values (1, 'CH3903', "
                    "'GOLF-GTI', 'BAN39')",
                    // A pool vehicle with a requested option, one without.
                    "insert into VEI_BOLSA_VEICULO (EMPRESA, PLACA, SITUACAO) values (1, 'BOL3901', '1')",
                    "insert into VEI_BOLSA_VEICULO (EMPRESA, PLACA, SITUACAO) values (1, 'BOL3902', '1')",
                    "insert into VEI_BOLSA_OPCIONAL (EMPRESA, MODELO, PLACA, OPCIONAL) values (1, 'GOLF-GTI', "
                    "'BOL3901', 'ROD39')",
                    "insert into VEI_AVALIACAO (EMPRESA, AVALIACAO, CHASSI, PLACA) values (1, 3901, 'CHAV3901', "
                    "'AVL3901')",
                });
        });
    }

    // The client's empty result dataset.
    static Json Resultado() {
        Json campos = Json::array();
        for (const auto& [nome, tipo] : std::vector<std::pair<const char*, const char*>>{
                 {"SEQUENCIA", "integer"}, {"ORIGEM", "string"}, {"EMPRESA", "integer"}, {"REVENDA_ORIGEM", "integer"},
                 {"VEICULO", "string"}, {"PLACA", "string"}, {"NOVO_USADO", "string"}, {"VALOR_VENDA", "double"},
                 {"DES_SITUACAO", "string"}, {"NOME_CLIENTE_RESERVA", "string"}})
            campos.push_back({{"name", nome}, {"type", tipo}, {"size", 0}, {"required", false}});
        return {{"$packet", {{"fields", campos}, {"rows", Json::array()}}}};
    }

    static constexpr const char* kEstoque =
        "select V.EMPRESA, V.REVENDA_ORIGEM, V.VEICULO, V.CHASSI, V.MODELO, V.NOVO_USADO, V.PRECO_CONCESSIONARIA, "
        "V.CLIENTE_RESERVA, S.DES_SITUACAO from VEI_VEICULO V left join VEI_SITUACAO S on S.EMPRESA = V.EMPRESA and "
        "S.SITUACAO = V.SITUACAO where V.EMPRESA = 1 and V.VEICULO in ('N03801', 'U03802', '3901', '3902', '3903') "
        "order by V.VEICULO";
    static constexpr const char* kBolsa =
        "select B.EMPRESA, 1 as REVENDA_ORIGEM, B.PLACA, cast('GOLF-GTI' as varchar(20)) as MODELO, "
        "cast(30000.00 as numeric(15,2)) as VAL_PRETENDIDO from VEI_BOLSA_VEICULO B where B.EMPRESA = 1 and "
        "B.PLACA starting with 'BOL39' order by B.PLACA";
    static constexpr const char* kAvaliacao =
        "select A.EMPRESA, A.PLACA, A.CHASSI, cast(20000.00 as numeric(15,2)) as VAL_AVALIACAO, A.AVALIACAO from "
        "VEI_AVALIACAO A where A.EMPRESA = 1 and A.AVALIACAO = 3901";
};

TEST_F(BuscaVeiculosTest, StockPoolAndAppraisalWithAPriceRangeAndTwoOptionLines) {
    auto c = Sessao(true);
    const auto r = c->Call(kVeiculo, "BuscaVeiculos",
                           {Resultado(), kEstoque, kBolsa, "", kAvaliacao, "", "50.000,00", "250.000,00",
                            "TS1\nZZ9\n\n\n", true, false, true, nullptr});
    const Json& linhas = r.params.at(0).at("$packet").at("rows");
    // SEQUENCIA, ORIGEM, EMPRESA, REVENDA_ORIGEM, VEICULO, PLACA, NOVO_USADO,
    // VALOR_VENDA, DES_SITUACAO, NOME_CLIENTE_RESERVA; stock codes in text
    // order.
    const Json esperado = Json::parse(R"([
        [1, "CADASTRO", 1, 1, "3901", "", "U", 50000.0, "Em estoque", "Cliente da reserva"],
        [2, "CADASTRO", 1, 1, "N03801", "", "N", 202800.0, "Em estoque", null],
        [3, "BOLSA", 1, 1, "BOL3901", "BOL3901", "U", 30000.0, null, null],
        [4, "AVALIACAO", 1, 1, "AVL3901", "AVL3901", "U", 20000.0, "AVALIAÇÃO", null]])");
    EXPECT_EQ(linhas, esperado) << linhas.dump();
}

TEST_F(BuscaVeiculosTest, NoOptionLineLetsEveryRowThroughAndTheUpperBoundDrops) {
    auto c = Sessao(true);
    const auto r = c->Call(kVeiculo, "BuscaVeiculos",
                           {Resultado(), kEstoque, kBolsa, "", "", "", "", "59.999,99", "", true, false, false,
                            nullptr});
    std::vector<std::string> vistos;
    for (const Json& l : r.params.at(0).at("$packet").at("rows")) vistos.push_back(l.at(4).get<std::string>());
    EXPECT_EQ(vistos, (std::vector<std::string>{"3901", "3902", "BOL3901", "BOL3902"}));
}

// The cost screen over the same stock. The demo branch shows the dealer
// price (VAL_VEICULO_C_R "2") and grants the automaker bonus.
class CustoVeiculoTest : public BuscaVeiculosTest {
protected:
    static Json Pacote(const std::vector<std::pair<const char*, const char*>>& colunas) {
        Json campos = Json::array();
        for (const auto& [nome, tipo] : colunas)
            campos.push_back({{"name", nome}, {"type", tipo}, {"size", 0}, {"required", false}});
        return {{"$packet", {{"fields", campos}, {"rows", Json::array()}}}};
    }
    // 3801 new with its bonuses of 16/12/2026; 3802 used and sold (its exit
    // invoice of 98,500.00); 3901 to 3903 used at their dealer prices. Every
    // row is offered at a public price of 150,000.00 with freight and
    // insurance, and a factory order that is not asked for.
    static constexpr const char* kCusto =
        "select V.EMPRESA, V.REVENDA_ORIGEM, V.REVENDA_ORIGEM as REVENDA, V.VEICULO, V.CHASSI, V.MODELO, V.NOVO_USADO, "
        "F.EDICAO, F.PACOTE, F.TIPO_PINTURA, F.ANO_FABRICACAO, F.ANO_MODELO, F.PORTAS, V.CLIENTE_RESERVA, "
        "cast(150000.00 as numeric(15,2)) as PRECO_PUBLICO, coalesce(V.PRECO_CONCESSIONARIA, 200000.00) as "
        "PRECO_CONCESSIONARIA, cast(2100.00 as numeric(15,2)) as FRETE_VENDA, cast(300.00 as numeric(15,2)) as "
        "VAL_SEGURO, iif(V.VEICULO = 'N03801', cast('2026-12-16' as date), null) as DATA_VENDA, iif(V.VEICULO = "
        "'U03802', "
        "'V', 'E') as SIT_LOCALIZACAO, cast('P-38' as varchar(10)) as PEDIDO from VEI_VEICULO V left join "
        "OFI_FICHA_SEGUIMENTO F on F.EMPRESA = V.EMPRESA and F.CHASSI = V.CHASSI where V.EMPRESA = 1 and V.VEICULO in "
        "('N03801', 'U03802', '3901', '3902', '3903') order by V.VEICULO";

    static Json Custo() {
        return Pacote({{"SEQUENCIA", "integer"}, {"VEICULO", "string"}, {"PRECO_PUBLICO", "double"},
                       {"PRECO_PUBLICO_ORI", "double"}, {"FRETE_VENDA", "double"}, {"VAL_SEGURO", "double"},
                       {"VAL_OPCIONAIS", "double"}, {"VAL_BONUS", "double"}, {"NRO_COMUNICADO", "string"},
                       {"NRO_COMUNICADO_RESULTADO", "string"}, {"SUBTOTAL", "double"}, {"VALOR_VENDA", "double"},
                       {"NOME_CLIENTE_RESERVA", "string"}, {"PEDIDO", "string"}});
    }
    static Json Opcoes() {
        return Pacote({{"SEQUENCIA", "integer"}, {"MODELO", "string"}, {"OPCIONAL", "string"},
                       {"OPCIONAL_PUB", "string"}, {"DES_OPCIONAL", "string"}});
    }
};

TEST_F(CustoVeiculoTest, PricesBonusNoticesAndTotalsOfEachVehicleWithAnExactLowerBound) {
    auto c = Sessao(true);
    const auto r = c->Call(kVeiculo, "ConsultaCustoVeiculo",
                           {"1", kCusto, "", "", "", "50000,00", "", false, false, 0, 0, Custo(), Opcoes()});
    const Json& custo = r.params.at(11).at("$packet").at("rows");
    // SEQUENCIA, VEICULO, PRECO_PUBLICO, PRECO_PUBLICO_ORI, FRETE_VENDA,
    // VAL_SEGURO, VAL_OPCIONAIS, VAL_BONUS, NRO_COMUNICADO,
    // NRO_COMUNICADO_RESULTADO, SUBTOTAL, VALOR_VENDA, NOME_CLIENTE_RESERVA,
    // PEDIDO. The dealer price stands for the public price, without freight,
    // insurance or options; N03801 deducts its 5,000.00 of bonuses; the sold
    // U03802 shows its invoice; 3902 (49,999.99) falls below the bound and
    // keeps its number 2; 3901 at the bound stays. Codes in text order.
    const Json esperado = Json::parse(R"([
        [1, "3901", 50000.0, 150000.0, 0.0, 0.0, 0.0, null, "", "", 50000.0, 50000.0, "Cliente da reserva", null],
        [3, "3903", 60000.0, 150000.0, 0.0, 0.0, 0.0, null, "", "", 60000.0, 60000.0, null, null],
        [4, "N03801", 200000.0, 150000.0, 0.0, 0.0, 0.0, 5000.0, "COM-101, COM-102, COM-103",
         "COM-101, COM-102, COM-103", 200000.0, 195000.0, null, null],
        [5, "U03802", 98500.0, 150000.0, 0.0, 0.0, 0.0, 0.0, "", "", 98500.0, 98500.0, null, null]])");
    EXPECT_EQ(custo, esperado) << custo.dump();
    // The options fitted to N03801's record carry its number.
    EXPECT_EQ(r.params.at(12).at("$packet").at("rows"),
              Json::parse(R"([[4, "TAOS-HL", "TETO38", "TS1", "Teto solar panorâmico"]])"));
}

TEST_F(CustoVeiculoTest, OnlyVehiclesMissingASelectedPhotoKindAreShown) {
    auto c = Sessao(true);
    // No photo kind selected: no vehicle lacks one.
    auto r = c->Call(kVeiculo, "ConsultaCustoVeiculo",
                     {"1", kCusto, "", "", "", "", "", true, false, 0, 0, Custo(), Opcoes()});
    EXPECT_TRUE(r.params.at(11).at("$packet").at("rows").empty());
    // The front photo selected: every vehicle here lacks it.
    const char* soFrente = "False\nTrue\nFalse\nFalse\nFalse";
    r = c->Call(kVeiculo, "ConsultaCustoVeiculo",
                {"1", kCusto, "", "", soFrente, "", "", true, false, 0, 0, Custo(), Opcoes()});
    EXPECT_EQ(r.params.at(11).at("$packet").at("rows").size(), 5u);
}

TEST_F(BuscaVeiculosTest, ABranchSelectionCarryingSqlIsRefused) {
    auto c = Sessao(true);
    for (const char* selecao : {"1.1' or '1'='1", "1.1,abc", "1"}) {
        SCOPED_TRACE(selecao);
        try {
            c->Call(kVeiculo, "BuscaVeiculos",
                    {Resultado(), kEstoque, "", "", "", selecao, "", "", "", false, false, false, nullptr});
            FAIL() << "accepted";
        } catch (const dms::client::ServerError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Seleção de empresas e revendas inválida: ") + selecao);
        }
    }
    // A valid one releases that company's reservations and searches.
    const auto r = c->Call(kVeiculo, "BuscaVeiculos",
                           {Resultado(), kEstoque, "", "", "", "1.1,1.2", "", "", "", false, false, false, nullptr});
    EXPECT_EQ(r.params.at(0).at("$packet").at("rows").size(), 5u);
}

TEST_F(BuscaVeiculosTest, ABoundThatIsNoNumberFailsTheSearch) {
    auto c = Sessao(true);
    EXPECT_THROW(c->Call(kVeiculo, "BuscaVeiculos",
                         {Resultado(), kEstoque, "", "", "", "", "cinquenta", "", "", false, false, false, nullptr}),
                 dms::client::ServerError);
}

}  // namespace
