// The facade's outside services on loopback: the CRM loads and the F&I sale
// service post JSON to the addresses of the settings (the environment here),
// with their credentials; the second package's loads run only when it is
// enabled and the database has its schema version; messages are written.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/testing/servidor_http_local.h"
#include "fachada_teste.h"

namespace {

using dms::testing::ServidorHttpLocal;
using fachada_teste::FachadaSuite;
using fachada_teste::kFachada;
using Json = nlohmann::json;

// Sets environment variables for one test and removes them after it.
class Ambiente {
public:
    // Replaces a value already in the environment. The name is noted so that the destructor can
    // remove it; noting it twice does no harm, since removing an absent variable succeeds.
    void Define(const std::string& nome, const std::string& valor) {
        ::setenv(nome.c_str(), valor.c_str(), 1);
        nomes_.push_back(nome);
    }
    // Runs even when a failed ASSERT leaves the test early, so one test's addresses and switches
    // don't reach the next.
    ~Ambiente() {
        for (const std::string& n : nomes_) ::unsetenv(n.c_str());
    }

private:
    std::vector<std::string> nomes_;
};

class IntegracoesTest : public FachadaSuite {
protected:
    // The root tells the services apart on a single local server: a path under /crm or /chr shows
    // which configured address the facade used.
    std::string Base(const ServidorHttpLocal& s, const char* raiz) {
        return "http://127.0.0.1:" + std::to_string(s.Porta()) + raiz;
    }
    // The paths the server was asked, in order.
    static std::vector<std::string> Caminhos(ServidorHttpLocal& s) {
        std::vector<std::string> c;
        for (const auto& p : s.Pedidos()) c.push_back(p.caminho);
        return c;
    }
};

TEST_F(IntegracoesTest, CrmLoadsPostTheVehicleProposalAndStockToTheConfiguredService) {
    ServidorHttpLocal crm;
    Ambiente env;
    env.Define("DMS_SALESFORCE_URL", Base(crm, "/crm"));
    env.Define("DMS_SALESFORCE_USER", "revenda1");
    env.Define("DMS_SALESFORCE_PASSWORD", "segredo-crm");
    auto c = ComFachada();
    Chama(*c, "SalesAtualizaEstoqueStr", {1, 1, "N03801", "I", "16/12/2026"});
    Chama(*c, "SalesAtualizaPedido", {1, 1, 3801, "A"});
    Chama(*c, "SalesAtualizaReserva", {1, 1, "N03801", "R"});
    Chama(*c, "ProcessaSalesForce", {"16/12/2026", "S", "N", "N03801", 1, 1, 3801});
    Chama(*c, "ProcCanSalesForce", {"16/12/2026", "S", "N", "N03801", 1, 1});
    Chama(*c, "SalesGeraCargaEstoqueOnlineStr", {false, false, 1, 1, "INTERBASE", "16/12/2026"});
    const auto pedidos = crm.Pedidos();
    // An ASSERT, because the checks below pick requests by index. The list is in call order, so
    // index 0 is the stock update and 5 the full load.
    ASSERT_EQ(Caminhos(crm), (std::vector<std::string>{"/crm/estoque", "/crm/pedido", "/crm/reserva", "/crm/venda",
                                                        "/crm/venda/cancelamento", "/crm/estoque/carga"}));
    for (const auto& p : pedidos) {
        EXPECT_EQ(p.metodo, "POST");
        EXPECT_EQ(p.autorizacao, "Basic cmV2ZW5kYTE6c2VncmVkby1jcm0=");  // revenda1:segredo-crm
    }
    const Json estoque = Json::parse(pedidos[0].corpo);
    EXPECT_EQ(estoque["operacao"], "I");
    // The day-first text 16/12/2026 given to the call goes out in ISO order.
    EXPECT_EQ(estoque["dataProcessamento"], "2026-12-16");
    // The call passed only the code N03801; the facade adds the chassis and model.
    EXPECT_EQ(estoque["veiculo"]["chassi"], "9BWDEMOVEICULO001");
    EXPECT_EQ(estoque["veiculo"]["modelo"], "TAOS-HL");
    const Json pedido = Json::parse(pedidos[1].corpo);
    // This is the proposal's state in the database, not the "A" given to the call.
    EXPECT_EQ(pedido["situacao"], "2");
    EXPECT_EQ(pedido["veiculo"]["veiculo"], "N03801");
    EXPECT_EQ(Json::parse(pedidos[3].corpo)["proposta"], 3801);
    const Json carga = Json::parse(pedidos[5].corpo);
    // The load may hold other vehicles in some other order, so N03801 is searched for. Without the
    // flag, a load that lacks it would pass unnoticed.
    bool achou = false;
    for (const Json& v : carga["veiculos"])
        if (v["veiculo"] == "N03801") {
            achou = true;
            // 191,500 for the model, 2,000 for the paint, 7,200 for the option and 2,100 for
            // freight.
            EXPECT_DOUBLE_EQ(v["valorVenda"].get<double>(), 202800.00);
        }
    EXPECT_TRUE(achou);

    // Without an address nothing is sent and nothing fails.
    ::unsetenv("DMS_SALESFORCE_URL");
    crm.Limpa();
    Chama(*c, "SalesAtualizaPedido", {1, 1, 3801, "A"});
    EXPECT_TRUE(crm.Pedidos().empty());
}

TEST_F(IntegracoesTest, JeepDealersLoadTheStockIntoTheSecondPackageWhenItIsEnabled) {
    ServidorHttpLocal crm;
    Ambiente env;
    env.Define("DMS_SALESFORCE_URL", Base(crm, "/crm"));
    env.Define("DMS_SALESFORCE_CHRYSLER_URL", Base(crm, "/chr"));
    env.Define("DMS_SALES_CHRYSLER", "S");
    auto c = ComFachada();
    EXPECT_EQ(Chama(*c, "ExisteSalesChrysler", Json::array()), true);
    // With "D" and this brand the vehicle goes to the CRM first and then, as a stock load, to the
    // second package.
    Chama(*c, "AtualizaSalesforce", {1, 1, "N03801", "D", "JEEP", "16/12/2026", nullptr});
    ASSERT_EQ(Caminhos(crm), (std::vector<std::string>{"/crm/veiculo", "/chr/estoque"}));
    const Json estoque = Json::parse(crm.Pedidos()[1].corpo);
    EXPECT_EQ(estoque["operacao"], "Estoque");
    EXPECT_EQ(estoque["veiculo"], "N03801");
    // The call passes neither the database kind nor the session id; the facade fills in both.
    EXPECT_EQ(estoque["bancoDados"], "INTERBASE");
    EXPECT_EQ(estoque["dataProcessamento"], "2026-12-16");
    EXPECT_EQ(estoque["sessao"], c->SessionId());

    crm.Limpa();
    // Only the "D" has become "N", and that is enough to leave the second package out.
    Chama(*c, "AtualizaSalesforce", {1, 1, "N03801", "N", "JEEP", "16/12/2026", nullptr});
    EXPECT_EQ(Caminhos(crm), (std::vector<std::string>{"/crm/veiculo"}));

    crm.Limpa();
    Chama(*c, "SalesChrAtualizaPedido", {nullptr, nullptr, 1, 1, 3801, "A", "INTERBASE", "16/12/2026"});
    Chama(*c, "SalesChrAtualizaEntrega", {nullptr, nullptr, 1, 1, 3801, "INTERBASE", "16/12/2026"});
    EXPECT_EQ(Caminhos(crm), (std::vector<std::string>{"/chr/pedido", "/chr/entrega"}));

    // A database of another schema version skips the load.
    ASSERT_TRUE(RunDml(*c, "insert into GER_DBVERSAO (VERSAO, RELEASE_BANCO) values ('5.20', '1')"));
    crm.Limpa();
    Chama(*c, "SalesChrAtualizaPedido", {nullptr, nullptr, 1, 1, 3801, "A", "INTERBASE", "16/12/2026"});
    EXPECT_TRUE(crm.Pedidos().empty());
    ASSERT_TRUE(RunDml(*c, "delete from GER_DBVERSAO where VERSAO = '5.20'"));
}

TEST_F(IntegracoesTest, WithTheSecondPackageDisabledTheSalesChrOperationsDoNothing) {
    ServidorHttpLocal crm;
    Ambiente env;
    env.Define("DMS_SALESFORCE_URL", Base(crm, "/crm"));
    // The second address is set on purpose: the silence below then comes from the missing
    // DMS_SALES_CHRYSLER switch and not from a missing address.
    env.Define("DMS_SALESFORCE_CHRYSLER_URL", Base(crm, "/chr"));
    auto c = ComFachada();
    EXPECT_EQ(Chama(*c, "ExisteSalesChrysler", Json::array()), false);
    Chama(*c, "SalesChrAtualizaPedido", {nullptr, nullptr, 1, 1, 3801, "A", "INTERBASE", "16/12/2026"});
    Chama(*c, "SalesChrGeraCargaEstoqueOnlineStr", {nullptr, nullptr, false, false, 1, 1, "INTERBASE", "16/12/2026"});
    Chama(*c, "AtualizaSalesforce", {1, 1, "N03801", "D", "CHRY", "16/12/2026", nullptr});
    // Three calls, one request: the CRM still gets its vehicle, while the part for the second
    // package is dropped without an error.
    EXPECT_EQ(Caminhos(crm), (std::vector<std::string>{"/crm/veiculo"}));
}

TEST_F(IntegracoesTest, TheFAndISaleServiceAnswersOKOrItsMessage) {
    ServidorHttpLocal fi;
    fi.Responde("/fi/vendas", 200, R"({"status":"OK","propostaFIB":771})");
    fi.Responde("/fi/vendas/fechamento", 200, R"({"status":"ERRO","mensagem":"Proposta sem contrato assinado"})");
    fi.Responde("/fi/vendas/status", 200, R"({"situacao":3})");
    fi.Responde("/fi/vendas/andamento", 200, R"({"vendas":[771,772]})");
    Ambiente env;
    auto c = ComFachada();
    // No address is set yet. The operation answers with a text instead of throwing, so callers
    // must compare the result with "OK".
    EXPECT_EQ(Chama(*c, "IniciaVendaFIB", {1, 1, 3801, "N03801", 202800.0}),
              "Serviço de venda de F&I não configurado (fi_venda_url).");
    env.Define("DMS_FI_VENDA_URL", Base(fi, "/fi"));
    EXPECT_EQ(Chama(*c, "IniciaVendaFIB", {1, 1, 3801, "N03801", 202800.0}), "OK");
    // The number 771 comes from propostaFIB in the service's reply and is stored in the proposal's
    // row.
    EXPECT_EQ(SqlText(*c, "select PROPOSTA_FIB from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801"),
              "771");
    // The call made without an address sent nothing, so the first recorded request is the one that
    // succeeded.
    const Json inicio = Json::parse(fi.Pedidos().at(0).corpo);
    EXPECT_EQ(inicio["valor"], 202800.0);
    EXPECT_EQ(inicio["veiculo"]["chassi"], "9BWDEMOVEICULO001");
    // The HTTP status is 200 here too; the status field in the body decides, and when it is not OK
    // the mensagem text becomes the result.
    EXPECT_EQ(Chama(*c, "FechaVendaFIBStr", {1, 1, 3801, 1, 771, "9BWDEMOVEICULO001", "16/12/2026"}),
              "Proposta sem contrato assinado");
    EXPECT_EQ(Chama(*c, "StatusVendaFIB", {1, 1, 3801}), 3);
    EXPECT_EQ(Chama(*c, "VendasAndamentoFIB", {1, 1}), "[771,772]");
    // Unlike the calls before it, this one has no reply prepared for its path, and the result is
    // the text of an empty JSON object.
    EXPECT_EQ(Chama(*c, "FechaVendaConfirmadaFIB", {1, 1, 3801, 771, 2, "9BWDEMOVEICULO001"}), "{}");
    const auto pedidos = fi.Pedidos();
    EXPECT_EQ(pedidos.back().caminho, "/fi/vendas/confirmacao");
    EXPECT_EQ(Json::parse(pedidos.back().corpo)["status"], 2);
}

TEST_F(IntegracoesTest, GravaMensagemWritesAnUnreadMessage) {
    auto c = ComFachada();
    Chama(*c, "GravaMensagemStr", {"16/12/2026", 1, 1, 2, 3, 3801, "Proposta 3801", "Aprovar o desconto"});
    // The whole message is in the condition, so a count of 1 checks sender 2, recipient 3, both
    // texts and the state 'N' together.
    EXPECT_EQ(SqlText(*c, "select count(*) from GER_MENSAGEM where USUARIO_ORIGEM = 2 and USUARIO_DESTINO = 3 and "
                          "ASSUNTO = 'Proposta 3801' and MENSAGEM = 'Aprovar o desconto' and SITUACAO = 'N'"),
              "1");
    // Writing the message also leaves its text in the facade's property, where this session can
    // read it back.
    EXPECT_EQ(Chama(*c, "GetMens_Mensagem", Json::array()), "Aprovar o desconto");
}

}  // namespace
