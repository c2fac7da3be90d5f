// The cost, stock and write operations of the facade through its server
// methods, on the demo vehicle 3801 (entry invoice of 02/10/2026 for
// 165,000.00, an expense of 850.00 on 20/11/2026, sale value 202,800.00 with
// the branch's settings, bonuses of 5,000.00 in December), the resold used
// vehicle 3802 and proposal 3801. Figures worked out by hand in
// docs/vehicle-sale-facade.md.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fachada_teste.h"

namespace {

using fachada_teste::FachadaSuite;
using fachada_teste::kFachada;
using Json = nlohmann::json;

// Helpers to build and read data packets in their JSON form: an object with "$packet" holding
// "fields" (objects with a name) and "rows" (arrays of values in field order). The tests pass and
// receive packets in this shape.
class CusteioTest : public FachadaSuite {
protected:
    // A data packet argument with these fields and rows.
    static Json Pacote(const std::vector<std::string>& campos, Json linhas) {
        // Started as an explicit array so that an empty field list is sent as [] and not as null.
        Json fields = Json::array();
        for (const std::string& c : campos) fields.push_back({{"name", c}});
        return {{"$packet", {{"fields", fields}, {"rows", std::move(linhas)}}}};
    }
    // The value of a field in a row of an answered packet.
    static Json Campo(const Json& pacote, std::size_t linha, const std::string& nome) {
        // Takes both the wrapped packet and its bare content, unlike Linhas, which needs the
        // "$packet" wrapper.
        const Json& p = pacote.contains("$packet") ? pacote["$packet"] : pacote;
        // Rows carry no names, so the position of the field in "fields" is the position of its
        // value in the row. A row number past the end throws through at().
        for (std::size_t i = 0; i < p["fields"].size(); ++i)
            if (p["fields"][i]["name"] == nome) return p["rows"].at(linha).at(i);
        // ADD_FAILURE marks the test as failed without stopping it. The null returned then makes a
        // following get<double>() throw, so a misspelt field cannot pass for a zero.
        ADD_FAILURE() << "no field " << nome;
        return nullptr;
    }
    static std::size_t Linhas(const Json& pacote) { return pacote["$packet"]["rows"].size(); }
};

TEST_F(CusteioTest, AccessoriesOfAProposalNegotiation) {
    auto c = ComFachada();
    const std::vector<std::pair<int, std::string>> casos = {
        {1, "3801, 3802"},  // the negotiation's accessories, in code order
        {0, "3801, 3802"},  // no negotiation: the proposal's final one (1)
        {2, ""},            // a negotiation without accessories
    };
    for (const auto& [negociacao, esperado] : casos)
        EXPECT_EQ(Chama(*c, "BuscaAcessoriosProposta", {nullptr, 1, 1, 3801, negociacao}), esperado) << negociacao;
    // A proposal that does not exist gives an empty text, the same answer as a negotiation without
    // accessories.
    EXPECT_EQ(Chama(*c, "BuscaAcessoriosProposta", {nullptr, 1, 1, 99999, 0}), "");
}

TEST_F(CusteioTest, CostBreakdownByTheFormulaWithPresentValuesUnderTheIndex) {
    auto c = ComFachada();
    // The processing date and the payment index are state of the session's facade: they must be
    // set before the costing, since the present values are discounted from that date at that
    // index.
    Chama(*c, "SettPvDataProcessamentoStr", {"16/12/2026"});
    Chama(*c, "SetiPvIndicePagamento", {38});
    // Uses Call and not Chama because the test needs the var arguments sent back in params as well
    // as the result.
    auto custeio = [&](double venda, const std::string& formula, const Json& alterados) {
        // Positions matter, because the figures are later read by index: the formula is argument
        // 4, argument 5 is pControleNovo and argument 6 the sale value.
        Json args = {1, 1, 1, "N03801", formula, 0.0, venda};
        // Fills arguments 7 to 23, the output figures, with zeros; the packet of changed lines
        // then falls on argument 24.
        for (int i = 0; i < 17; ++i) args.push_back(0.0);
        args.push_back(alterados);
        args.push_back(nullptr);
        args.push_back(nullptr);
        return c->Call(kFachada, "CalculaCusteio", args);
    };
    // Formula 39 at a sale value of 210,000.00: line 1 is 2% of the entry
    // invoice due 60 days on (14/02/2027, a month and 29 days:
    // 3,300.00 / 1.015^(1 + 29/30)), line 2 1% of the sale value due on the
    // entry (past: no discount).
    auto r = custeio(210000.0, "39", nullptr);
    // A reference into r, so it must be read before r is assigned again further down.
    const Json& pacote = r.result;
    // ASSERT and not EXPECT: the loop below reads rows 0 and 1 and would throw on a shorter
    // packet.
    ASSERT_EQ(Linhas(pacote), 2u);
    struct Linha {
        int linha;
        std::string referencia;
        double historico, presente;
    };
    const std::vector<Linha> linhas = {{1, "2027-02-14", 3300.00, 3204.77}, {2, "2026-10-02", 2100.00, 2100.00}};
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        EXPECT_EQ(Campo(pacote, i, "LINHA_FORMULA"), linhas[i].linha);
        EXPECT_EQ(Campo(pacote, i, "DTA_REFERENCIA"), linhas[i].referencia);
        EXPECT_DOUBLE_EQ(Campo(pacote, i, "VAL_HISTORICO").get<double>(), linhas[i].historico);
        EXPECT_DOUBLE_EQ(Campo(pacote, i, "VAL_PRESENTE").get<double>(), linhas[i].presente);
    }
    // The var figures, in the order of the method's arguments (5 on).
    struct Figura {
        int indice;
        const char* nome;
        double valor;
    };
    // The 165,850.00 in the costs is the entry invoice of 165,000.00 plus the expense of 850.00.
    // Historical margin: 210,000.00 - 171,250.00 = 38,750.00, or 18.45% of the sale value; with
    // the bonuses 43,750.00, or 20.83%. The same 43,750.00 over the cost of 171,250.00 gives
    // 25.55%. The figures ending in P or Presente repeat this with 171,154.77 as the cost.
    const std::vector<Figura> figuras = {
        {5, "pControleNovo", 1},                 // a new vehicle
        {6, "pValor_PV", 210000.00},             // as given
        {7, "pLucroHistorico", 43750.00},        // margin + bonuses 5,000.00
        {8, "pLucroPresente", 43845.23},
        {9, "pValorPresente", 5304.77},          // the lines' present values
        {10, "pPercHistoricoPV", 81.55},         // 171,250.00 / 210,000.00
        {11, "pPercPresentePV", 81.50},          // 171,154.77 / 210,000.00
        {12, "pPercLucroBrutoP", 20.88},
        {13, "pPercLucroBrutoH", 20.83},
        {14, "pPercMargemP", 18.50},
        {15, "pPercMargemH", 18.45},
        {16, "pPercPresente", 25.62},            // profit over the present cost
        {17, "pPercHistorico", 25.55},           // profit over the historical cost
        {18, "pCustoPresente", 171154.77},       // 165,850.00 + 3,204.77 + 2,100.00
        {19, "pCustoHistorico", 171250.00},      // 165,850.00 + 3,300.00 + 2,100.00
        {20, "pMargemP", 38845.23},
        {21, "pMargemH", 38750.00},
        {22, "pLucroBrutoP", 43845.23},
        {23, "pLucroBrutoH", 43750.00},
    };
    for (const Figura& f : figuras) EXPECT_DOUBLE_EQ(r.params.at(f.indice).get<double>(), f.valor) << f.nome;
    // The getters take no vehicle or formula: they answer from what the last costing left in the
    // session, so they must follow it and precede the next one.
    EXPECT_DOUBLE_EQ(Chama(*c, "GetCV_Custo_Total_P", Json::array()).get<double>(), 171154.77);
    EXPECT_DOUBLE_EQ(Chama(*c, "GetCV_Per_Lucro_H", Json::array()).get<double>(), 20.83);
    // The costing also stores its lines in VEI_VEICULO_CUSTEIO, the source of the freezing below.
    // 3,204.77 + 2,100.00 = 5,304.77.
    EXPECT_EQ(SqlText(*c,
                      "select cast(sum(VAL_PRESENTE) as varchar(20)) from VEI_VEICULO_CUSTEIO where EMPRESA = 1 and "
                      "VEICULO = 'N03801' and "
                      "FORMULA = 39"),
              "5304.77");

    // Frozen for proposal 3801: the lines as stored, with their percentages.
    Chama(*c, "CongelaValoresDaProposta", {"9BWDEMOVEICULO001", 1, 1, 3801});
    // Two lines are expected: 3,300.00 + 2,100.00 = 5,400.00 historical, 5,304.77 present, and 2%
    // + 1% = 3.0000 as the sum of the percentages.
    EXPECT_EQ(SqlText(*c,
                      "select count(*) || ';' || sum(VAL_HISTORICO) || ';' || sum(VAL_PRESENTE) || ';' || "
                      "sum(PERCENTUAL) from VEI_VEICULO_CUSTEIO_HISTORICO where EMPRESA = 1 and REVENDA = 1 and "
                      "PROPOSTA = 3801 and FORMULA = 39 and VEICULO = 'N03801' and DTA_CUSTO is not null"),
              "2;5400.00;5304.77;3.0000");
    Chama(*c, "CongelaValoresDaProposta", {"CHASSI-DESCONHECIDO", 1, 1, 3801});  // no vehicle: nothing changes
    // Still the two lines frozen before: the unknown chassis neither added nor removed any for the
    // proposal.
    EXPECT_EQ(SqlText(*c, "select cast(count(*) as varchar(5)) from VEI_VEICULO_CUSTEIO_HISTORICO where PROPOSTA = 3801"), "2");

    // Without a sale value, the branch's (202,800.00); line 1 changed to 1%.
    r = custeio(0, "39", Pacote({"LINHA_FORMULA", "PERCENTUAL"}, {{1, 1.0}}));
    // A sale value of 0 goes in and the value actually used comes back in the same var argument.
    EXPECT_DOUBLE_EQ(r.params.at(6).get<double>(), 202800.00);
    EXPECT_DOUBLE_EQ(Campo(r.result, 0, "VAL_HISTORICO").get<double>(), 1650.00);
    EXPECT_DOUBLE_EQ(Campo(r.result, 1, "VAL_HISTORICO").get<double>(), 2028.00);
    EXPECT_DOUBLE_EQ(r.params.at(19).get<double>(), 165850.00 + 1650.00 + 2028.00);

    // Without an index the present values are the historical ones.
    Chama(*c, "SetiPvIndicePagamento", {0});
    r = custeio(210000.0, "39", nullptr);
    // With index 0 the present cost equals the historical 171,250.00 found in the first costing,
    // where the index had brought it down to 171,154.77.
    EXPECT_DOUBLE_EQ(r.params.at(18).get<double>(), 171250.00);
}

// The vehicle of the chassis is found by the text of its code: a prefixed
// stock code freezes its costing lines like any other.
TEST_F(CusteioTest, FreezingTheValuesOfAVehicleWithAPrefixedCode) {
    auto c = ComFachada();
    // The rows go however the test ends: other tests compare the demo's codes as numbers.
    struct Limpeza {
        // Held by reference, which works because the guard is declared after the client and is
        // therefore destroyed before it.
        dms::client::Client& c;
        // A destructor runs on a failed ASSERT, which returns from the test, as well as on an
        // exception or a normal end.
        ~Limpeza() {
            // An exception leaving a destructor ends the whole test program, so a failed deletion
            // is swallowed.
            try {
                // The frozen and costing lines go before the vehicle they belong to.
                for (const char* tabela : {"VEI_VEICULO_CUSTEIO_HISTORICO", "VEI_VEICULO_CUSTEIO", "VEI_VEICULO"})
                    RunDml(c, std::string("delete from ") + tabela + " where EMPRESA = 1 and VEICULO = 'N07381'");
            } catch (...) {
            }
        }
    } limpeza{*c};
    // The second costing line leaves CLIENTE_FI out, so the test covers both a filled and a null
    // customer. The first holds a 14-digit code, too large for a 32-bit integer.
    for (const char* sql : {
             "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI) values (1, 'N07381', '9BWCONGELA0007381')",
             "insert into VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_HISTORICO, VAL_PRESENTE, "
             "CLIENTE_FI) values (1, 'N07381', 73, 1, 1000, 980.5, 98765432000198)",
             "insert into VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_HISTORICO, VAL_PRESENTE) "
             "values (1, 'N07381', 73, 2, 250, 250)",
         })
        ASSERT_TRUE(RunDml(*c, sql)) << sql;
    Chama(*c, "CongelaValoresDaProposta", {"9BWCONGELA0007381", 1, 1, 7381});
    EXPECT_EQ(SqlText(*c, "select list(LINHA_FORMULA || ';' || VEICULO || ';' || VAL_HISTORICO || ';' || VAL_PRESENTE "
                          "|| ';' || coalesce(CLIENTE_FI, 0), ' ') from (select * from VEI_VEICULO_CUSTEIO_HISTORICO "
                          "where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 7381 order by LINHA_FORMULA)"),
              "1;N07381;1000.00;980.50;98765432000198 2;N07381;250.00;250.00;0");
}

TEST_F(CusteioTest, FormulaLinesOfTheVehicleForASaleValue) {
    auto c = ComFachada();
    Chama(*c, "SettPvDataProcessamentoStr", {"16/12/2026"});
    auto r = c->Call(kFachada, "BuscaCalculoVeiculo", {nullptr, nullptr, 1, "N03801", 200000.0});
    // Formula 38: 2% of the entry invoice, 10% of the expenses, the bonuses.
    EXPECT_EQ(r.result, "8385,00");
    // The lines come back in var argument 1, while the result is their total as text with a
    // decimal comma: 3,300.00 + 85.00 + 5,000.00 = 8,385.00.
    const Json& linhas = r.params.at(1);
    ASSERT_EQ(Linhas(linhas), 3u);
    // 2% of 165,000.00, 10% of the 850.00 expense, and the December bonuses, in formula order. The
    // bonuses are added to the total like the other two lines.
    const std::vector<double> valores = {3300.00, 85.00, 5000.00};
    for (std::size_t i = 0; i < valores.size(); ++i)
        EXPECT_DOUBLE_EQ(Campo(linhas, i, "VAL_LINHA").get<double>(), valores[i]) << i;
    EXPECT_EQ(Campo(linhas, 2, "TIPO"), "R");
}

// The limits matter as much as the middle of a band: exactly 10.0 already belongs to the second
// one, and 150.0 lies beyond the last and gives 0 while the line still counts as variable.
TEST_F(CusteioTest, APercentageOfAVariableLineByItsBands) {
    auto c = ComFachada();
    struct Caso {
        int linha;
        double lucroBrutoH;
        double esperado;
        bool variavel;
    };
    // Line 2 of formula 39: 0.5% under 10% of historical gross profit, 1.5%
    // from 10% to 100%; line 1 has no bands (its own 2%).
    const std::vector<Caso> casos = {
        {2, 8.0, 0.5, true}, {2, 20.83, 1.5, true}, {2, 10.0, 1.5, true}, {2, 150.0, 0.0, true}, {1, 20.83, 2.0, false},
    };
    for (const Caso& k : casos) {
        // The five other profit figures stay at 30.0, which would fall in the 1.5% band. The 0.5%
        // expected for 8.0 therefore shows that the historical gross profit chooses the band.
        auto r = c->Call(kFachada, "BuscaPercentualVariavel",
                         {1, k.linha, "39", 30.0, 30.0, 30.0, 30.0, 30.0, k.lucroBrutoH, false});
        EXPECT_DOUBLE_EQ(r.result.get<double>(), k.esperado) << k.linha << " " << k.lucroBrutoH;
        // Argument 9 goes in as false and comes back telling whether the line has bands.
        EXPECT_EQ(r.params.at(9), k.variavel) << k.linha;
    }
}

TEST_F(CusteioTest, FinancialBaseIsTheSaleValueLessTheReceivableLines) {
    auto c = ComFachada();
    struct Caso {
        std::string formula, data;
        double esperado;
    };
    // The date decides which month's bonuses are taken off. The January case must stay last,
    // because the getter after the loop expects its figure: 202,800.00 - 2,500.00 = 200,300.00.
    const std::vector<Caso> casos = {
        {"38", "16/12/2026", 197800.00},  // 202,800.00 - bonuses 5,000.00
        {"", "16/12/2026", 197800.00},    // the vehicle's formula (38)
        {"38", "15/01/2027", 200300.00},  // January's bonuses: 2,500.00
    };
    for (const Caso& k : casos)
        EXPECT_DOUBLE_EQ(Chama(*c, "CalculaBaseFinanceiroStr", {1, 1, "N03801", k.formula, k.data}).get<double>(),
                         k.esperado)
            << k.formula << " " << k.data;
    // Reads the base kept in the session by the last calculation, without computing it for a
    // vehicle again.
    EXPECT_DOUBLE_EQ(Chama(*c, "GetBase_Financeiro", Json::array()).get<double>(), 200300.00);
}

// BuscaValorNotaSaida takes no vehicle code: it answers for the vehicle last read with LerVeiculo
// in the session, so the order of the calls is what is tested here.
TEST_F(CusteioTest, ExitInvoiceOfTheVehicleRead) {
    auto c = ComFachada();
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorNotaSaida", {1, 1, ""}).get<double>(), 0.0);  // nothing read
    ASSERT_TRUE(Chama(*c, "LerVeiculo", {1, "U03802", false}).get<bool>());
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorNotaSaida", {1, 1, ""}).get<double>(), 98000.00);
    // The last argument chooses the figure: for the same invoice "T" gives 98,500.00 where the
    // empty text gives 98,000.00.
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorNotaSaida", {1, 1, "T"}).get<double>(), 98500.00);
    ASSERT_TRUE(Chama(*c, "LerVeiculo", {1, "N03801", false}).get<bool>());  // in stock: no exit invoice
    // Reading the vehicle in stock replaced the one before it: the answer is 0 and not the
    // 98,500.00 of U03802.
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorNotaSaida", {1, 1, "T"}).get<double>(), 0.0);
}

TEST_F(CusteioTest, SaleValuesAndDaysInStockOfTheVehiclesOfAPacket) {
    auto c = ComFachada();
    // The second row has a null vehicle, to check that such a row is passed through without a
    // value and does not stop the calculation.
    const Json veiculos = Pacote({"EMPRESA", "VEICULO"}, {{1, "N03801"}, {1, nullptr}});
    struct Caso {
        bool edicao, pacote, bonus;
        double venda;
    };
    const std::vector<Caso> casos = {
        {false, false, true, 202800.00}, {true, true, false, 204100.00}, {true, false, true, 204800.00}};
    for (const Caso& k : casos) {
        const Json r = Chama(*c, "CalculaVendaStr", {veiculos, "16/12/2026", k.edicao, k.pacote, nullptr, k.bonus});
        EXPECT_DOUBLE_EQ(Campo(r, 0, "VALOR_VENDA").get<double>(), k.venda);
        EXPECT_TRUE(Campo(r, 1, "VALOR_VENDA").is_null());  // a row without a vehicle stays
        // The bonus column exists only when asked for; reading it in the other case would make
        // Campo report a missing field.
        if (k.bonus) {
            EXPECT_DOUBLE_EQ(Campo(r, 0, "VAL_BONUS").get<double>(), 5000.00);
        }
        // The two fields sent plus VALOR_VENDA make three, and VAL_BONUS is the fourth.
        EXPECT_EQ(r["$packet"]["fields"].size(), k.bonus ? 4u : 3u);
    }

    // The last two arguments vary: whether vehicles invoiced directly are valued, and whether the
    // sale value is computed at all.
    auto dias = [&](bool direta, bool venda) {
        return Chama(*c, "CalculaVendaDiasEstoqueStr", {veiculos, "16/12/2026", false, false, nullptr, direta, venda});
    };
    Json r = dias(false, true);
    // From 02/10/2026 to 16/12/2026: 29 days left in October, 30 in November and 16 in December
    // make 75.
    EXPECT_EQ(Campo(r, 0, "DIAS_ESTOQUE"), 75);
    EXPECT_DOUBLE_EQ(Campo(r, 0, "VALOR_VENDA").get<double>(), 202800.00);
    EXPECT_EQ(r["$packet"]["fields"].size(), 4u);
    EXPECT_EQ(dias(false, false)["$packet"]["fields"].size(), 3u);  // days only
    // Invoiced directly by the automaker: valued only when asked for.
    ASSERT_TRUE(
        RunDml(*c, "update VEI_VEICULO set NUMERO_NOTA_VENDA_DIRETA = 3801 where EMPRESA = 1 and VEICULO = 'N03801'"));
    // Such a vehicle gets 0.0 and not null, unlike the row without a vehicle above.
    EXPECT_DOUBLE_EQ(Campo(dias(false, true), 0, "VALOR_VENDA").get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(Campo(dias(true, true), 0, "VALOR_VENDA").get<double>(), 202800.00);
    // Puts the demo vehicle back as it was, since the other tests here read N03801 too.
    ASSERT_TRUE(
        RunDml(*c, "update VEI_VEICULO set NUMERO_NOTA_VENDA_DIRETA = null where EMPRESA = 1 and VEICULO = 'N03801'"));
}

TEST_F(CusteioTest, AverageStockValueIsTheCostOverTheDaysInStock) {
    auto c = ComFachada();
    struct Caso {
        std::string veiculo;
        std::string data;
        int dias;
        double medio;
    };
    // Under 30 days the cost is taken in proportion: 165,000.00 x 15 / 30 = 82,500.00. The expense
    // of 20/11/2026 is not yet part of it on the October dates, but is on 16/12/2026, which gives
    // 165,850.00.
    const std::vector<Caso> casos = {
        {"N03801", "16/12/2026", 75, 165850.00},  // 30 days or more: the whole cost
        {"N03801", "12/10/2026", 10, 55000.00},   // 165,000.00 x 10 / 30 (before the expense)
        {"N03801", "17/10/2026", 15, 82500.00},
        {"U03802", "16/12/2026", 0, 0.0},  // no entry invoice
    };
    for (const Caso& k : casos) {
        const Json r =
            Chama(*c, "AtualizaEstMedioStr", {Pacote({"EMPRESA", "VEICULO"}, {{1, k.veiculo}}), k.data});
        EXPECT_EQ(Campo(r, 0, "DIAS_ESTOQUE"), k.dias) << k.veiculo << " " << k.data;
        EXPECT_DOUBLE_EQ(Campo(r, 0, "VAL_ESTOQUE_MEDIO").get<double>(), k.medio) << k.veiculo << " " << k.data;
    }
    // The date variant gives the same figures.
    const Json r =
        Chama(*c, "AtualizaEstMedio", {Pacote({"EMPRESA", "VEICULO"}, {{1, "N03801"}}), Json{{"$date", "2026-10-12"}}});
    // The same day as the second case, sent as a "$date" value in ISO order and not as dd/mm/yyyy
    // text: 165,000.00 x 10 / 30.
    EXPECT_DOUBLE_EQ(Campo(r, 0, "VAL_ESTOQUE_MEDIO").get<double>(), 55000.00);
}

TEST_F(CusteioTest, SaleValueForADesiredProfit) {
    auto c = ComFachada();
    struct Caso {
        std::string rentabilidade, valorizacao;
        double percentual;
        Json alterados;
        double esperado;
    };
    // The percentage is a share of the sale value, so the cost is divided by 1 less that share.
    // "S" takes the bonuses off the cost first, and "H" adds the formula's cost lines, without the
    // bonus line. At 100% the divisor would be zero, and the answer expected is 0.
    const std::vector<Caso> casos = {
        {"N", "C", 20, nullptr, 207312.50},  // 165,850.00 / 0.8
        {"S", "C", 20, nullptr, 201062.50},  // (165,850.00 - 5,000.00) / 0.8
        {"N", "H", 20, nullptr, 211543.75},  // (165,850.00 + 3,300.00 + 85.00) / 0.8
        {"N", "H", 20, Pacote({"LINHA_FORMULA", "PERCENTUAL"}, {{1, 1.0}}), 209481.25},  // line 1 at 1%: 1,650.00
        {"N", "C", 100, nullptr, 0.0},
    };
    for (const Caso& k : casos) {
        // The last argument tells whether a packet of changed lines comes with the call, so it is
        // derived from the packet being null or not.
        EXPECT_DOUBLE_EQ(Chama(*c, "CalculaValorCfeLucroDesejadoStr",
                               {1, 1, "N03801", k.rentabilidade, k.valorizacao, k.percentual, "16/12/2026", false,
                                false, nullptr, k.alterados, !k.alterados.is_null()})
                             .get<double>(),
                         k.esperado)
            << k.rentabilidade << k.valorizacao << k.percentual;
    }
    // The value found gives the profit asked for.
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculaRentabilidadeStr", {1, 1, "N03801", "S", "16/12/2026"}).get<double>(), 20.69);
}

TEST_F(CusteioTest, MinimumPriceOfAModel) {
    auto c = ComFachada();
    // The answer is a text: "OK" on success, otherwise the message for the user. An unknown model
    // or a negative price is thus reported in the result and not as an exception.
    EXPECT_EQ(Chama(*c, "AtualizaPrecoMinimo", {nullptr, "INTERBASE", 1, "TAOS-HL", 180000.5}), "OK");
    EXPECT_EQ(SqlText(*c, "select cast(PRECO_MINIMO_COMERCIALIZACAO as varchar(20)) from VEI_MODELO where EMPRESA = 1 and MODELO = 'TAOS-HL'"),
              "180000.50");
    EXPECT_EQ(Chama(*c, "AtualizaPrecoMinimo", {nullptr, "INTERBASE", 1, "NAO-EXISTE", 1000.0}),
              "Modelo NAO-EXISTE não encontrado.");
    EXPECT_EQ(Chama(*c, "AtualizaPrecoMinimo", {nullptr, "INTERBASE", 1, "TAOS-HL", -1.0}),
              "O preço mínimo não pode ser negativo.");
    // The refused negative price must leave the value saved by the first call.
    EXPECT_EQ(SqlText(*c, "select cast(PRECO_MINIMO_COMERCIALIZACAO as varchar(20)) from VEI_MODELO where EMPRESA = 1 and MODELO = 'TAOS-HL'"),
              "180000.50");
}

TEST_F(CusteioTest, IntermediateStockListingByItsFilters) {
    auto c = ComFachada();
    // Names the few filters the cases vary among the method's long positional list; the rest go as
    // empty texts, zero, null or false. The one listar flag feeds three arguments, which the
    // listing with all its values needs together.
    auto estoque = [&](const std::string& data, const std::string& codigo, const std::string& modelo,
                       const std::string& revendas, int novoUsado, bool listar) {
        return Chama(*c, "BuscaEstoqueIntermediario",
                     {nullptr, "INTERBASE", data, "", "", "", codigo, "", revendas, "", "", "", "", "", "", modelo,
                      novoUsado, 0, nullptr, listar, listar, false, false, listar, false, false, false});
    };
    struct Caso {
        std::string nome, data, codigo, modelo, revendas;
        int novoUsado;
        std::size_t linhas;
    };
    // Each case starts from the vehicle in stock and changes a filter. For novoUsado, 0 does not
    // filter, 1 keeps new vehicles and 2 used ones; revendas is a list of branches as text. N03801
    // entered on 02/10/2026, so the day before it is not listed.
    const std::vector<Caso> casos = {
        {"in stock", "16/12/2026", "N03801", "", "", 0, 1},
        {"before its entry", "01/10/2026", "N03801", "", "", 0, 0},
        {"new ones", "16/12/2026", "N03801", "TAOS-HL", "1", 1, 1},
        {"used ones", "16/12/2026", "N03801", "", "", 2, 0},
        {"another branch", "16/12/2026", "N03801", "", "2, 3", 0, 0},
        {"no entry invoice", "16/12/2026", "U03802", "", "", 0, 0},
        {"another model", "16/12/2026", "", "GOLF-GTI", "", 0, 0},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(Linhas(estoque(k.data, k.codigo, k.modelo, k.revendas, k.novoUsado, false)), k.linhas) << k.nome;

    // The same vehicle with the computed values asked for; they must agree with the figures the
    // other tests get for 16/12/2026, such as 75 days and 202,800.00.
    const Json r = estoque("16/12/2026", "N03801", "", "", 0, true);
    EXPECT_EQ(Campo(r, 0, "CHASSI"), "9BWDEMOVEICULO001");
    EXPECT_EQ(Campo(r, 0, "ANO_MODELO"), 2027);
    EXPECT_EQ(Campo(r, 0, "DTA_ENTRADA"), "2026-10-02");
    EXPECT_EQ(Campo(r, 0, "DIAS_ESTOQUE"), 75);
    EXPECT_DOUBLE_EQ(Campo(r, 0, "VAL_CUSTO").get<double>(), 165850.00);
    EXPECT_DOUBLE_EQ(Campo(r, 0, "VALOR_VENDA").get<double>(), 202800.00);
    EXPECT_DOUBLE_EQ(Campo(r, 0, "VAL_BONUS").get<double>(), 5000.00);
    EXPECT_DOUBLE_EQ(Campo(r, 0, "VAL_ESTOQUE_MEDIO").get<double>(), 165850.00);
    // Not asked for: left empty.
    EXPECT_TRUE(Campo(estoque("16/12/2026", "N03801", "", "", 0, false), 0, "VALOR_VENDA").is_null());
}

TEST_F(CusteioTest, FinanceReturnOfANegotiation) {
    auto c = ComFachada();
    // The finance company is a 64-bit integer because its code may be a 14-digit CNPJ, which an
    // int cannot hold. Call is used since arguments 10 and 11 come back with the failed statement
    // and its error.
    auto grava = [&](const std::string& descricao, std::int64_t financeira = 77) {
        return c->Call(kFachada, "GravaRetornoFinStr",
                       {1, 1, 3801, 1, financeira, 38, descricao, 1234.567, 150.0, "16/12/2026", "", ""});
    };
    auto r = grava("Retorno do banco");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params.at(10), "");
    EXPECT_EQ(r.params.at(11), "");
    // The next sequence of the negotiation (four returns in the demo).
    EXPECT_EQ(SqlText(*c, "select TIPO_RETORNO || ';' || FINANCEIRA || ';' || DES_RETORNO || ';' || VAL_RETORNO || ';' "
                          "|| VAL_COMISSAO || ';' || DTA_RETORNO from VEI_RETORNO where EMPRESA = 1 and REVENDA = 1 and "
                          "PROPOSTA = 3801 and NEGOCIACAO = 1 and SEQUENCIA = 5"),
              "F;77;Retorno do banco;1234.57;150.00;2026-12-16");
    // The return also writes an entry in VEI_RETORNO_CONTA under the same sequence, with the
    // account 38 given as argument 5. The amount of 1,234.567 is stored with two decimals as
    // 1,234.57 in both tables.
    EXPECT_EQ(SqlText(*c, "select CONTA || ';' || TIPO_LCTO || ';' || VAL_LANCAMENTO from VEI_RETORNO_CONTA where "
                          "EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801 and NEGOCIACAO = 1 and SEQUENCIA = 5"),
              "38;C;1234.57");
    // A description the column cannot hold: false, the statement and its error.
    r = grava(std::string(80, 'X'));
    // A database error comes back as false with the texts filled in, and does not reach the caller
    // as an exception.
    EXPECT_EQ(r.result, false);
    EXPECT_NE(r.params.at(10).get<std::string>().find("insert into VEI_RETORNO"), std::string::npos);
    EXPECT_FALSE(r.params.at(11).get<std::string>().empty());
    // Four returns of the demo plus the first one saved here: the failed insert left no row
    // behind.
    EXPECT_EQ(SqlText(*c, "select cast(count(*) as varchar(5)) from VEI_RETORNO where EMPRESA = 1 and PROPOSTA = 3801"), "5");
    // A finance company whose customer code is a CNPJ is kept whole.
    r = grava("Retorno da financeira", 98765432000198);
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params.at(11), "");
    // Sequence 6 follows directly on 5, so the failed attempt used up no number.
    EXPECT_EQ(SqlText(*c, "select cast(FINANCEIRA as varchar(20)) from VEI_RETORNO where EMPRESA = 1 and REVENDA = 1 "
                          "and PROPOSTA = 3801 and NEGOCIACAO = 1 and SEQUENCIA = 6"),
              "98765432000198");
    // The account entries go before the returns they belong to. The condition on the sequence then
    // keeps the demo's four returns, on which the numbers 5 and 6 expected above depend.
    ASSERT_TRUE(RunDml(*c, "delete from VEI_RETORNO_CONTA where EMPRESA = 1 and PROPOSTA = 3801"));
    ASSERT_TRUE(RunDml(*c, "delete from VEI_RETORNO where EMPRESA = 1 and PROPOSTA = 3801 and SEQUENCIA >= 5"));
}

TEST_F(CusteioTest, TradeInDifferenceOfANegotiation) {
    auto c = ComFachada();
    EXPECT_EQ(Chama(*c, "GravaDiferencaAvaliacaoSaida", {"INTERBASE", "16/12/2026", 1, 1, 3801, 1, 1500}), true);
    EXPECT_EQ(SqlText(*c, "select cast(DIF_AVALIACAO_SAIDA as varchar(10)) from VEI_NEGOCIACAO where EMPRESA = 1 and REVENDA = 1 and "
                          "PROPOSTA = 3801 and NEGOCIACAO = 1"),
              "1500");
    // The proposal has no negotiation 9, so there is no row to update and the answer is false.
    EXPECT_EQ(Chama(*c, "GravaDiferencaAvaliacaoSaida", {"INTERBASE", "16/12/2026", 1, 1, 3801, 9, 1500}), false);
}

TEST_F(CusteioTest, ContactOfTheProposalTakesTheStateAndContactForm) {
    auto c = ComFachada();
    // Reads contact 3801 whatever contact the call named, so the last case can show that an update
    // of another contact leaves this one alone.
    auto contato = [&] {
        return SqlText(*c, "select SITUACAO || ';' || FORMA_CONTATO from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 "
                           "and CONTATO = 3801");
    };
    struct Caso {
        int contato;
        std::string situacao, forma, esperado;
    };
    // The cases build on each other and must run in this order: "F;3" becomes "F;5" when only the
    // form is given, then "A;5" when only the state is given, and the update of contact 3802
    // leaves "A;5" standing.
    const std::vector<Caso> casos = {
        {0, "F", "3", "F;3"},     // no contact: the proposal's (3801)
        {3801, "", "5", "F;5"},   // an empty state stays
        {3801, "A", "", "A;5"},   // an empty form stays
        {3802, "X", "9", "A;5"},  // another contact
    };
    for (const Caso& k : casos) {
        Chama(*c, "AtualizaContato", {1, 1, k.contato, 3801, k.situacao, k.forma});
        EXPECT_EQ(contato(), k.esperado) << k.contato << k.situacao << k.forma;
    }
}

}  // namespace
