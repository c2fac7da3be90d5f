// The vehicle-sale rules through the facade's server methods, on the demo
// vehicle 3801 (Taos Highline 2026/2027, edition HL, package PK38, metallic
// paint, option TETO38 7,200.00 in the package, entry invoice of 02/10/2026
// for 165,000.00, an expense of 850.00, formula 38, index 38) and the used
// vehicle 3802, which has no entry invoice. Figures worked out by hand in
// docs/vehicle-sale-facade.md.
#include <string>
#include <vector>

#include <cstdlib>

#include <gtest/gtest.h>

#include "dms/testing/servidor_http_local.h"
#include "fachada_teste.h"

namespace {

using dms::testing::ServidorHttpLocal;
using fachada_teste::FachadaSuite;
using fachada_teste::kFachada;
using Json = nlohmann::json;

class RegrasTest : public FachadaSuite {};

TEST_F(RegrasTest, SaleValueOfANewVehicleByModelEditionPackageOptionsAndFreight) {
    auto c = ComFachada();
    struct Caso {
        bool edicao, pacote;
        double esperado;
    };
    // Branch price 191,500 + metallic 2,000 (or edition 193,000 + 2,500),
    // package 6,500, option 7,200 (priced by the package when it is used),
    // freight 2,100.
    const std::vector<Caso> casos = {
        {false, false, 202800.00},
        {true, false, 204800.00},
        {false, true, 202100.00},
        {true, true, 204100.00},
    };
    for (const Caso& k : casos) {
        EXPECT_DOUBLE_EQ(
            Chama(*c, "CalculoValorVendaStr", {1, 1, "", "N03801", "16/12/2026", k.edicao, k.pacote, nullptr})
                .get<double>(),
            k.esperado)
            << k.edicao << k.pacote;
    }
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorEdicao", {1, "TAOS-HL", "M", "HL", 2027}).get<double>(), 195500.00);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorEdicao", {1, "TAOS-HL", "M", "HL", 2025}).get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorPacote", {1, "PK38", 2027, "M"}).get<double>(), 6500.00);
    EXPECT_DOUBLE_EQ(Chama(*c, "SomaOpcionais", {1, "S", "9BWDEMOVEICULO001"}).get<double>(), 7200.00);
    EXPECT_DOUBLE_EQ(Chama(*c, "SomaOpcionais", {1, "N", "9BWDEMOVEICULO001"}).get<double>(), 0.0);
}

TEST_F(RegrasTest, RegistryPriceAndEntryInvoiceOfTheVehicleRead) {
    auto c = ComFachada();
    // Nothing read yet: no registry price, no entry invoice.
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorCadastroModelos", {1, false, false}).get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorNotaEntrada", {1, 1, "N"}).get<double>(), 0.0);
    ASSERT_TRUE(Chama(*c, "LerVeiculo", {1, "N03801", false}).get<bool>());
    struct Caso {
        bool edicao, pacote;
        double esperado;
    };
    // The sale values above without the chassis's option TETO38 (7,200.00),
    // which the package holds anyway.
    const std::vector<Caso> casos = {
        {false, false, 195600.00},  // 191,500 + 2,000 + 2,100
        {true, false, 197600.00},   // 193,000 + 2,500 + 2,100
        {false, true, 202100.00},   // 193,500 + 6,500 + 2,100
        {true, true, 204100.00},    // 195,500 + 6,500 + 2,100
    };
    for (const Caso& k : casos)
        EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorCadastroModelos", {1, k.edicao, k.pacote}).get<double>(), k.esperado)
            << k.edicao << k.pacote;
    // The entry invoice: its vehicle value, or with "C" the accounting cost
    // with every expense that makes it up (850.00).
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorNotaEntrada", {1, 1, "N"}).get<double>(), 165000.00);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorNotaEntrada", {1, 1, "C"}).get<double>(), 165850.00);
    // The used vehicle 3802 has no entry invoice.
    ASSERT_TRUE(Chama(*c, "LerVeiculo", {1, "U03802", false}).get<bool>());
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorNotaEntrada", {1, 1, "C"}).get<double>(), 0.0);
}

TEST_F(RegrasTest, CostByFormulaLinesWithTheirReferenceDates) {
    auto c = ComFachada();
    struct Linha {
        int linha;
        double valor;
        std::string referencia;
    };
    const std::vector<Linha> linhas = {
        {1, 3300.00, "01/11/2026"},  // 2% of the entry invoice; entry + 30 days
        {2, 85.00, "05/10/2026"},    // 10% of the expenses (850.00); factory invoice + 10 days
        {3, 5000.00, "30/01/2027"},  // the bonuses; not sold: the date + 45 days
    };
    for (const Linha& l : linhas) {
        EXPECT_DOUBLE_EQ(Chama(*c, "BuscaIncidenciaStr", {"N03801", "38", 1, 1, l.linha, 0.0, "16/12/2026", false, "H"})
                             .get<double>(),
                         l.valor)
            << l.linha;
        EXPECT_EQ(Chama(*c, "BuscaReferenciaStr", {"N03801", "38", 1, l.linha, "16/12/2026"}), l.referencia) << l.linha;
    }
    // A percentage given takes the line's place.
    EXPECT_DOUBLE_EQ(
        Chama(*c, "BuscaIncidenciaStr", {"N03801", "38", 1, 1, 1, 1.0, "16/12/2026", false, "H"}).get<double>(),
        1650.00);
    // Accounting cost 165,850.00 plus the cost lines 1 and 2.
    EXPECT_EQ(Chama(*c, "CalculoCustoVeiculoStr", {nullptr, "INTERBASE", "N03801", "16/12/2026", 1, 1, 3801, 1}),
              "169235,00");
    EXPECT_DOUBLE_EQ(Chama(*c, "GetCV_Custo_Total_H", Json::array()).get<double>(), 169235.00);
}

TEST_F(RegrasTest, AccountingCostOfKindIAddsTheExpensesUpToTheDate) {
    auto c = ComFachada();
    struct Caso {
        std::string veiculo, data, tipo;
        double esperado;
    };
    const std::vector<Caso> casos = {
        {"N03801", "16/12/2026", "I", 165850.00},  // invoice + the expense of 20/11/2026
        {"N03801", "19/11/2026", "I", 165000.00},  // before the expense
        {"N03801", "16/12/2026", "N", 165000.00},  // the invoice alone
        {"U03802", "16/12/2026", "I", 0.0},        // no entry invoice
    };
    for (const Caso& k : casos)
        EXPECT_DOUBLE_EQ(Chama(*c, "CalculaCustoContabilStr", {1, 1, k.veiculo, "38", k.data, k.tipo}).get<double>(),
                         k.esperado)
            << k.veiculo << " " << k.data << " " << k.tipo;
}

TEST_F(RegrasTest, PresentValueBringsAnAmountDueLaterBackToTheBaseDate) {
    auto c = ComFachada();
    struct Caso {
        std::string vencimento, base;
        double esperado;
    };
    // 10,000.00 each (the amount's date first, the base date second); 1.5% a
    // month in force on 16/12/2026, 2% from 01/01/2027.
    const std::vector<Caso> casos = {
        {"15/01/2027", "16/12/2026", 9852.22},  // 30 days: 10000 / 1.015
        {"14/02/2027", "16/12/2026", 9711.44},  // a month and 29 days: 10000 / 1.015^(1 + 29/30)
        {"16/03/2027", "16/12/2026", 9563.17},  // three calendar months: 10000 / 1.015^3
        {"04/02/2027", "05/01/2027", 9803.92},  // the base date's rate: 10000 / 1.02
        {"28/02/2027", "31/01/2027", 9803.92},  // a month on from 31/01 is 28/02
        {"16/12/2026", "16/12/2026", 10000.00},  // due on the base date
        {"16/12/2026", "16/01/2027", 10000.00},  // due before it: nominal, never grown
    };
    for (const Caso& k : casos) {
        EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorPresenteStr", {1, 38, 10000.0, k.vencimento, k.base, ""}).get<double>(),
                         k.esperado)
            << k.vencimento << " " << k.base;
        EXPECT_DOUBLE_EQ(
            Chama(*c, "CalculaValorPresenteStr", {1, 1, 38, "", "N03801", 10000.0, k.vencimento, k.base}).get<double>(),
            k.esperado)
            << k.vencimento << " " << k.base;
    }
    // A sale of 60,000.00 due on the invoice date and 40,000.00 a month later.
    const double noDia =
        Chama(*c, "BuscaValorPresenteStr", {1, 38, 60000.0, "15/12/2026", "15/12/2026", ""}).get<double>();
    const double mesSeguinte =
        Chama(*c, "BuscaValorPresenteStr", {1, 38, 40000.0, "15/01/2027", "15/12/2026", ""}).get<double>();
    EXPECT_DOUBLE_EQ(noDia + mesSeguinte, 99408.87);
    // An index without values leaves the amount as it is.
    EXPECT_DOUBLE_EQ(
        Chama(*c, "BuscaValorPresenteStr", {1, 39, 10000.0, "15/01/2027", "16/12/2026", ""}).get<double>(), 10000.00);
}

TEST_F(RegrasTest, DaysInStockFromTheEntryInvoice) {
    auto c = ComFachada();
    EXPECT_EQ(Chama(*c, "CalculoDiasEstoqueStr", {1, "N03801", "16/12/2026"}), 75);
    EXPECT_EQ(Chama(*c, "CalculoDiasEstoqueStr", {1, "N03801", "02/10/2026"}), 0);
    EXPECT_EQ(Chama(*c, "CalculoDiasEstoqueStr", {1, "U03802", "16/12/2026"}), 0);
    EXPECT_EQ(Chama(*c, "CalculoDiasEstoque", {1, "N03801", Json{{"$date", "2026-10-12"}}}), 10);
}

TEST_F(RegrasTest, BonusesTheVehicleMeetsInTheLayoutOfTheFinanceIntegration) {
    auto c = ComFachada();
    auto bonus = [&](const std::string& venda, const std::string& grupo, int tipo) {
        return Chama(*c, "BuscaDadosBonus",
                     {"N03801", "9BWDEMOVEICULO001", "TAOS-HL", "HL", "PK38", "", venda, 1, 2026, 2027, 4, grupo, tipo})
            .get<std::string>();
    };
    auto valor = [&](const std::string& venda, const std::string& grupo) {
        return Chama(*c, "BuscaValorBonus",
                     {"N03801", "9BWDEMOVEICULO001", "TAOS-HL", "HL", "PK38", "", venda, 1, 2026, 2027, 4, grupo})
            .get<double>();
    };
    // December: the retail bonus, the package's and the sunroof's; not
    // January's, not the one without a sunroof, not the edition CL's.
    EXPECT_EQ(bonus("16/12/2026", "", 4),
              "3801;VW-VAREJO;COM-101;3000,00§3802;VW-VAREJO;COM-102;1200,00§3803;VW-FROTA;COM-103;800,00");
    EXPECT_EQ(bonus("16/12/2026", "", 2), "COM-101, COM-102, COM-103");
    EXPECT_EQ(bonus("16/12/2026", "", 1), "5000,00");
    EXPECT_DOUBLE_EQ(valor("16/12/2026", ""), 5000.00);
    EXPECT_DOUBLE_EQ(valor("15/01/2027", ""), 2500.00);
    EXPECT_EQ(
        Chama(*c, "BuscaComunicadoBonus",
              {"N03801", "9BWDEMOVEICULO001", "TAOS-HL", "HL", "PK38", "", "15/01/2027", 1, 2026, 2027, 4, "", 4}),
        "3802;VW-VAREJO;COM-102;1200,00§3803;VW-FROTA;COM-103;800,00§3804;VW-VAREJO;COM-104;500,00");
    // A bonus group without bonuses: an empty text, whose value is 0.
    EXPECT_EQ(bonus("16/12/2026", "2", 4), "");
    EXPECT_DOUBLE_EQ(valor("16/12/2026", "2"), 0.0);
    // Another model has none.
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorBonus",
                           {"U03802", "9BWDEMOVEICULO002", "GOLF-GTI", "", "", "", "16/12/2026", 1, 0, 0, 0, ""})
                         .get<double>(),
                     0.0);
}

TEST_F(RegrasTest, ProfitabilityOfTheSaleValueOverTheAccountingCost) {
    auto c = ComFachada();
    // (202,800 + 5,000 - 165,850) / 202,800 and without the bonus.
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculaRentabilidadeStr", {1, 1, "N03801", "S", "16/12/2026"}).get<double>(), 20.69);
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculaRentabilidadeStr", {1, 1, "N03801", "N", "16/12/2026"}).get<double>(), 18.22);
    EXPECT_DOUBLE_EQ(Chama(*c, "GetCV_Lucro_H", Json::array()).get<double>(), 36950.00);
}

TEST_F(RegrasTest, TheFAndIServiceIsToldOfAnInvoicedProposalAndOfItsCancellation) {
    ServidorHttpLocal fi;
    fi.Responde(200, R"({"status":"OK"})");  // every path takes the call
    ::setenv("DMS_FI_VENDA_URL", ("http://127.0.0.1:" + std::to_string(fi.Porta()) + "/fi").c_str(), 1);
    auto c = ComFachada();
    auto situacao = [&] {
        return SqlText(*c, "select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801");
    };
    auto poe = [&](const char* s) {
        ASSERT_TRUE(RunDml(*c, std::string("update VEI_PROPOSTA set SITUACAO = '") + s +
                                   "', PROPOSTA_FIB = 771 where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801"));
    };
    // The invoice run has written "7" (or "9") before it tells the service;
    // the state stays as the run wrote it.
    for (const char* s : {"7", "9"}) {
        poe(s);
        fi.Limpa();
        EXPECT_EQ(Chama(*c, "FaturaPedidoStr", {1, 1, 3801, 1240101, "16/12/2026"}), "OK") << s;
        EXPECT_EQ(situacao(), s);
        ASSERT_EQ(fi.Pedidos().size(), 1u);
        EXPECT_EQ(fi.Pedidos()[0].caminho, "/fi/vendas/faturamento");
        const Json corpo = Json::parse(fi.Pedidos()[0].corpo);
        EXPECT_EQ(corpo["propostaFIB"], 771);
        EXPECT_EQ(corpo["nota"], 1240101);
        EXPECT_EQ(corpo["dataProcessamento"], "2026-12-16");
    }
    // The cancellation run has put it back in "5" (or "2").
    for (const char* s : {"5", "2"}) {
        poe(s);
        fi.Limpa();
        EXPECT_EQ(Chama(*c, "CancelaFaturamento", {1, 1, 3801, 1240101}), "OK") << s;
        EXPECT_EQ(situacao(), s);
        ASSERT_EQ(fi.Pedidos().size(), 1u);
        EXPECT_EQ(fi.Pedidos()[0].caminho, "/fi/vendas/faturamento/cancelamento");
    }
    // Any other state is refused without telling the service.
    fi.Limpa();
    poe("5");
    EXPECT_EQ(Chama(*c, "FaturaPedidoStr", {1, 1, 3801, 1240101, "16/12/2026"}),
              "A proposta 3801 está na situação 5 e não permite esta operação.");
    poe("7");
    EXPECT_EQ(Chama(*c, "CancelaFaturamento", {1, 1, 3801, 1240101}),
              "A proposta 3801 está na situação 7 e não permite esta operação.");
    EXPECT_EQ(Chama(*c, "FaturaPedidoStr", {1, 1, 99999, 1, "16/12/2026"}), "Proposta 99999 não encontrada.");
    EXPECT_TRUE(fi.Pedidos().empty());
    // A service that refuses answers its message.
    fi.Responde("/fi/vendas/faturamento", 200, R"({"status":"ERRO","mensagem":"Contrato não assinado"})");
    EXPECT_EQ(Chama(*c, "FaturaPedidoStr", {1, 1, 3801, 1240101, "16/12/2026"}), "Contrato não assinado");
    ::unsetenv("DMS_FI_VENDA_URL");
    EXPECT_EQ(Chama(*c, "FaturaPedidoStr", {1, 1, 3801, 1240101, "16/12/2026"}),
              "Serviço de venda de F&I não configurado (fi_venda_url).");
    // The demo proposal as it was, for the other cases of the suite.
    ASSERT_TRUE(RunDml(*c, "update VEI_PROPOSTA set SITUACAO = '2', PROPOSTA_FIB = null where EMPRESA = 1 and "
                           "REVENDA = 1 and PROPOSTA = 3801"));
}

TEST_F(RegrasTest, ProposalDecisionsMoveItsState) {
    auto c = ComFachada();
    auto situacao = [&] {
        return SqlText(*c, "select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801");
    };
    ASSERT_TRUE(
        RunDml(*c, "update VEI_PROPOSTA set SITUACAO = '5' where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801"));
    // Pending again: approved by the manager, then rejected with its reason.
    auto rejeita = [&] {
        return c->Call(kFachada, "RejeitarPropostaStr",
                       {nullptr, "INTERBASE", 1, 1, 3801, 2, "16/12/2026", nullptr, 0, "Cliente desistiu", "", "T",
                        false, ""})
            .result;
    };
    EXPECT_NE(rejeita(), "OK");  // an approved-by-finance proposal is not rejected
    ASSERT_TRUE(RunDml(*c, "update VEI_PROPOSTA set SITUACAO = '1' where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801"));
    EXPECT_EQ(Chama(*c, "AprovacaoGerencialPropostaStr", {nullptr, "INTERBASE", 1, 1, 3801, 1, 2, "16/12/2026", 0}),
              "OK");
    EXPECT_EQ(situacao(), "2");
    EXPECT_EQ(SqlText(*c, "select cast(DTA_APROVACAO_GERENTE as date) from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = "
                          "1 and PROPOSTA = 3801"),
              "16/12/2026");
    EXPECT_EQ(rejeita(), "OK");
    EXPECT_EQ(situacao(), "8");
    EXPECT_EQ(SqlText(*c, "select OBSERVACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801"),
              "Cliente desistiu");
    // The demo proposal as it was, for the other cases of the suite.
    ASSERT_TRUE(RunDml(*c, "update VEI_PROPOSTA set SITUACAO = '2' where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801"));
}

TEST_F(RegrasTest, ReadsOfVehicleParametersAndProposals) {
    auto c = ComFachada();
    EXPECT_EQ(Chama(*c, "LerVeiculo", {1, "N03801", false}), true);
    EXPECT_EQ(Chama(*c, "MontaClassificacaoVeiculo", Json::array()), "NOVO TAOS-HL 2026/2027");
    EXPECT_EQ(Chama(*c, "LerVeiculo", {1, "99999", false}), false);
    EXPECT_EQ(Chama(*c, "BuscaNegociacao", {1, 1, 3801}), 1);
    EXPECT_EQ(Chama(*c, "BuscaRevendaProposta", {1, 3801, "N03801"}), 1);
    auto r = c->Call(kFachada, "BuscaProposta", {1, 2, "N03801", 0});
    EXPECT_EQ(r.result, 3801);
    EXPECT_EQ(r.params.at(1), 1);  // the proposal's own branch
    auto v = c->Call(kFachada, "LerVeiculoServer", {1, "N03801", nullptr, nullptr, false});
    EXPECT_EQ(v.result, true);
    EXPECT_EQ(v.params.at(2)["$packet"]["rows"].size(), 1u);
    EXPECT_EQ(v.params.at(3)["$packet"]["rows"].size(), 3u);
}

}  // namespace
