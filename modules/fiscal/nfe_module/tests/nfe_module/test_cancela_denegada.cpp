// A denied NF-e found by the check before sending, over the wire against the
// fake tax authority: the cancel event, the reversals each one whole, the
// cancellation recorded on the invoice, the cancel XML after the stored XML,
// and the administrator's alerts when something cannot be done.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "emissao_nfe_suite.h"

namespace {

using dms::testing::kChave1;
using dms::testing::kChave1Dpec;
using dms::testing::kNfeEmissao;

class CancelaDenegadaTest : public dms::testing::EmissaoNfeSuite {
protected:
    void SetUp() override {
        EmissaoNfeSuite::SetUp();
        // The session opens the modules of the reversals.
        c = Sessao({"TdmPecaServer", "TdmFaturamento2Server", "TdmIntegracaoFinanceiraServer",
                    "TdmIntegracaoContabilServer"});
        Carrega(*c);
        Dml("delete from GER_MENSAGEM");
        Dml("delete from GER_USUARIO_MENU where MENU = 15195");
        // The last demo user becomes the one administrator with the menu.
        admin = Numero(SqlText(*c, "select max(USUARIO) from GER_USUARIO"));
        ASSERT_GT(admin, 0);
        Dml("update GER_USUARIO set GRUPO = case when USUARIO = " + std::to_string(admin) +
            " then 0 else 1 end where GRUPO = 0 or USUARIO = " + std::to_string(admin));
        Dml("insert into GER_USUARIO_MENU (EMPRESA, REVENDA, USUARIO, MENU) values (1, 1, " + std::to_string(admin) +
            ", 15195)");
        autoridade->Roteiro(kChave1Dpec, {"217"});
        // The stock of the invoice's parts in the branch.
        Dml("delete from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE in (4901, 4902)");
        Dml("insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, VAL_ESTOQUE) values (1, 1, "
            "4901, 10, 400)");
        Dml("insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, VAL_ESTOQUE) values (1, 1, "
            "4902, 5, 1000)");
    }
    static std::unique_ptr<dms::client::Client> Sessao(const std::vector<std::string>& modulos) {
        std::vector<Criadm> criadm = {{"TdmGeralServer", nlohmann::json::array({""})},
                                      {dms::testing::kFuncoesGerais, nlohmann::json::array({""})},
                                      {kNfeEmissao}};
        for (const auto& m : modulos) {
            if (m == "TdmIntegracaoFinanceiraServer")
                criadm.push_back({m, nlohmann::json::array({"", false})});
            else if (m == "TdmIntegracaoContabilServer")
                criadm.push_back({m, nlohmann::json::array({""})});
            else
                criadm.push_back({m});
        }
        auto s = Session(criadm);
        s->Call(dms::testing::kApl, "SetEmpresa", {1});
        s->Call(dms::testing::kApl, "SetRevenda", {1});
        s->Call(dms::testing::kApl, "SetUsuario", {1});
        s->Call(dms::testing::kApl, "SetDataProcessamento", {"15/06/2026"});
        s->Call(dms::testing::kApl, "SetCNPJ", {"11222333000181"});
        s->Call(kNfeEmissao, "AtribuiConexao", {nullptr});
        return s;
    }
    struct Alerta {
        int destino;
        std::string mensagem;
    };
    std::vector<Alerta> Alertas() {
        std::vector<Alerta> alertas;
        const int n = Numero(SqlText(*c, "select count(*) from GER_MENSAGEM"));
        for (int i = 0; i < n; ++i) {
            const std::string linha = " from GER_MENSAGEM order by ID rows " + std::to_string(i + 1) + " to " +
                                      std::to_string(i + 1);
            EXPECT_EQ(SqlText(*c, "select ASSUNTO" + linha), "Erro na tentativa de cancelar NF-e.");
            EXPECT_EQ(SqlText(*c, "select SITUACAO" + linha), "N");
            EXPECT_EQ(Numero(SqlText(*c, "select USUARIO_ORIGEM" + linha)), 1);
            alertas.push_back({Numero(SqlText(*c, "select USUARIO_DESTINO" + linha)),
                               SqlText(*c, "select MENSAGEM" + linha).get<std::string>()});
        }
        return alertas;
    }
    int admin = 0;
};

TEST_F(CancelaDenegadaTest, ADeniedDocumentIsCancelledReversedAndRecorded) {
    // Query before the road, check before sending (denied), status query,
    // cancel event.
    autoridade->Roteiro(kChave1, {"217", "110", "110", "135"});
    const std::string gerado = Coluna("n.XML_NFE");
    const auto r = Envia("E");
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[9], "D");
    EXPECT_EQ(Pedidos("envEvento"), 1);
    EXPECT_EQ(Pedidos("enviNFe"), 0);
    for (const auto& p : autoridade->Pedidos()) EXPECT_EQ(p.erro, "") << p.raiz;

    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "D");
    EXPECT_EQ(Coluna("h.CSTAT"), "135");
    EXPECT_EQ(Coluna("h.NFE_JUSTIFICA_CANCEL"), "Erro na emissao de nota de servico");
    EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_CANCEL").size(), 15u);
    EXPECT_EQ(Coluna("h.INTEGRACAO_LIVRO_FISCAL"), "S");
    EXPECT_EQ(Coluna("h.INTEGRA_SPED_PIS_COFINS"), "S");
    // The processed document of the denial, then the cancel XML after it.
    const std::string xml = Coluna("n.XML_NFE");
    EXPECT_EQ(xml.rfind("<?xml", 0) == 0 || xml.rfind("<nfeProc", 0) == 0, true) << xml.substr(0, 80);
    EXPECT_NE(xml.find("<NFe"), std::string::npos);
    EXPECT_NE(xml.find("<cStat>110</cStat>"), std::string::npos);
    EXPECT_NE(xml.find("110111"), std::string::npos);  // the cancel event
    EXPECT_GT(xml.size(), gerado.size());
    // The stock reversal marked the invoice cancelled.
    EXPECT_EQ(Coluna("h.STATUS"), "C");
    EXPECT_NE(Coluna("h.DTA_CANCELAMENTO_NOTA"), "");
    // Every reversal went through: no alert.
    for (const auto& a : Alertas()) ADD_FAILURE() << a.mensagem;
}

TEST_F(CancelaDenegadaTest, ADocumentAlreadyCancelledIsLeftAlone) {
    autoridade->Roteiro(kChave1, {"217", "110", "101"});
    const auto r = Envia("E");
    EXPECT_EQ(r.params[9], "D");
    EXPECT_EQ(Pedidos("envEvento"), 0);
    EXPECT_EQ(Coluna("h.CSTAT"), "110");
    EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_CANCEL"), "");
    EXPECT_TRUE(Alertas().empty());
}

TEST_F(CancelaDenegadaTest, SevenRefusedCancellationsLeaveOneAlertAndNoReversal) {
    autoridade->Roteiro(kChave1, {"217", "110", "110", "573"});
    Envia("E");
    EXPECT_EQ(Pedidos("envEvento"), 7);
    EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_CANCEL"), "");
    EXPECT_EQ(Coluna("h.NFE_JUSTIFICA_CANCEL"), "");
    EXPECT_EQ(Coluna("h.CSTAT"), "110");
    EXPECT_EQ(Coluna("h.STATUS"), "F");
    const auto alertas = Alertas();
    ASSERT_EQ(alertas.size(), 1u);
    EXPECT_EQ(alertas[0].destino, admin);
    EXPECT_EQ(alertas[0].mensagem, "Não foi possivel cancelar a NF-e: 490001 série: 1");
}

TEST_F(CancelaDenegadaTest, TheAlertGoesToAnAdministratorWhoIsInOnlyOneOfTheTwoLists) {
    // Group 0 and menu 15195 are one list: either one makes an administrator.
    struct Caso {
        const char* nome;
        const char* sql;  // leaves the administrator in one list only
    };
    const std::vector<Caso> casos{
        {"group 0 only", "delete from GER_USUARIO_MENU where MENU = 15195"},
        {"menu 15195 only", "update GER_USUARIO set GRUPO = 1 where GRUPO = 0"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        SetUp();
        Dml(caso.sql);
        autoridade->Roteiro(kChave1, {"217", "110", "110", "573"});
        Envia("E");
        const auto alertas = Alertas();
        ASSERT_EQ(alertas.size(), 1u);
        EXPECT_EQ(alertas[0].destino, admin);
        EXPECT_EQ(alertas[0].mensagem, "Não foi possivel cancelar a NF-e: 490001 série: 1");
        TearDown();
    }
}

TEST_F(CancelaDenegadaTest, AReversalThatCannotRunIsUndoneAloneAndTold) {
    // A session without the parts module: the stock reversal fails, the
    // others and the record go on.
    c = Sessao({"TdmFaturamento2Server", "TdmIntegracaoFinanceiraServer", "TdmIntegracaoContabilServer"});
    Carrega(*c);
    autoridade->Roteiro(kChave1, {"217", "110", "110", "135"});
    Envia("E");
    EXPECT_EQ(Coluna("h.CSTAT"), "135");
    EXPECT_EQ(Coluna("h.NFE_JUSTIFICA_CANCEL"), "Erro na emissao de nota de servico");
    EXPECT_NE(Coluna("n.XML_NFE").find("110111"), std::string::npos);
    const auto alertas = Alertas();
    ASSERT_EQ(alertas.size(), 1u);
    EXPECT_EQ(alertas[0].destino, admin);
    EXPECT_NE(alertas[0].mensagem.find("490001 série: 1"), std::string::npos) << alertas[0].mensagem;
    EXPECT_NE(alertas[0].mensagem.find("o estoque de peças"), std::string::npos) << alertas[0].mensagem;
    EXPECT_EQ(Coluna("h.STATUS"), "F");
}

}  // namespace
