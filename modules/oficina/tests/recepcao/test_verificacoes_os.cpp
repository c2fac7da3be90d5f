// The checks the client makes while it handles a service order: warranty
// requests and recalls of a contact, the branch's block of budgets without
// payment per type letter, and the type letter of an order's service line.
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

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kOficina = "TdmOficinaServer";

std::string Solicitacao(int contato, int nro, int situacao, const char* tipo, const char* recall) {
    return "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, "
           "TIPO_SERVICO_OS, GAR_RECALL_FCA) values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", " + std::to_string(nro) + ", " +
           std::to_string(situacao) + ", '" + tipo + "', " + recall + ")";
}

std::vector<std::string> Fixture() {
    return {
        // 61131: its only warranty request is cancelled; 61132: two warranty
        // requests, one a recall; 61133: warranty without recall beside an
        // external recall request.
        Solicitacao(61131, 1, 8, "G", "'S'"),
        Solicitacao(61131, 2, 1, "E", "'S'"),
        Solicitacao(61132, 1, 1, "G", "'N'"),
        Solicitacao(61132, 2, 7, "G", "'S'"),
        Solicitacao(61133, 1, 1, "G", "null"),
        Solicitacao(61133, 2, 1, "E", "'S'"),
        // Budgets without payment blocked for warranty only.
        "update OFI_PARAMETRO set BLOQUEAR_ORCAMENTO_S_PGTO = 'S', BLOQUEAR_ORCAMENTO_S_PGTO_EXT = 'N', "
        "BLOQUEAR_ORCAMENTO_S_PGTO_GAR = 'S' where EMPRESA = 1 and REVENDA = 1",
        // Lines of order 61130 of the demo's service types 2 (G) and 4 (R),
        // one of a type that is not registered.
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, TIPO_SERVICO) values (1, 1, 61130, 1, 2)",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, TIPO_SERVICO) values (1, 1, 61130, 2, 4)",
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, TIPO_SERVICO) values (1, 1, 61130, 3, 77)",
    };
}

class OrderChecksTest : public dms::oficina::teste::SuiteOficina<Fixture> {
protected:
    static std::unique_ptr<Client> Oficina(const std::string& marca) {
        return SessaoOficina<TdmOficinaServer>(kOficina, {kOficina}, marca);
    }
};

TEST_F(OrderChecksTest, WarrantyRequestsAndRecallsOfAContact) {
    auto c = Oficina("VW");
    struct Caso {
        int contato;
        bool garantia;
        const char* recall;
    } casos[] = {
        {61131, false, "N"},  // the warranty request is cancelled; the recall mark of an external one is no warranty
        {61132, true, "S"},
        {61133, true, "N"},
        {99999, false, "N"},
    };
    for (const Caso& k : casos) {
        auto r = c->Call(kOficina, "VerificaSolicitacaoGarantiaFCA", {1, 1, k.contato, "lixo"});
        EXPECT_EQ(r.result.get<bool>(), k.garantia) << k.contato;
        EXPECT_EQ(r.params[3].get<std::string>(), k.recall) << k.contato;
    }
}

TEST_F(OrderChecksTest, BudgetsWithoutPaymentAreBlockedPerTypeLetter) {
    struct Caso {
        const char* marca;
        const char* tipo;
        bool bloqueia;
    } casos[] = {
        {"VW", "G", true}, {"VW", "C", false}, {"SCA", "C", true}, {"SCA", "G", true},
        {"VW", "E", false},  // its own switch is "N"
        {"VW", "R", false},  // its switch is empty
        {"VW", "", false},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(Oficina(k.marca)->Call(kOficina, "VerificaParBloqOrcaSPagto", {k.tipo}).result.get<bool>(),
                  k.bloqueia)
            << k.marca << " " << k.tipo;
}

TEST_F(OrderChecksTest, TheBranchSwitchGovernsEveryLetter) {
    auto c = Oficina("VW");
    ASSERT_TRUE(RunDml(*c, "update OFI_PARAMETRO set BLOQUEAR_ORCAMENTO_S_PGTO = 'N' where EMPRESA = 1 and REVENDA = 1"));
    EXPECT_FALSE(c->Call(kOficina, "VerificaParBloqOrcaSPagto", {"G"}).result.get<bool>());
    ASSERT_TRUE(RunDml(*c, "update OFI_PARAMETRO set BLOQUEAR_ORCAMENTO_S_PGTO = 'S' where EMPRESA = 1 and REVENDA = 1"));
    EXPECT_TRUE(c->Call(kOficina, "VerificaParBloqOrcaSPagto", {"G"}).result.get<bool>());
}

TEST_F(OrderChecksTest, TheTypeLetterOfAnOrdersServiceLine) {
    auto c = Oficina("VW");
    struct Caso {
        int nroOS;
        int lancamento;
        const char* tipo;
    } casos[] = {{61130, 1, "G"}, {61130, 2, "R"}, {61130, 3, ""}, {61130, 9, ""}, {61139, 1, ""}};
    for (const Caso& k : casos)
        EXPECT_EQ(c->Call(kOficina, "BuscaTipoLctoOS", {1, 1, k.nroOS, k.lancamento}).result.get<std::string>(), k.tipo)
            << k.nroOS << " " << k.lancamento;
}

}  // namespace
