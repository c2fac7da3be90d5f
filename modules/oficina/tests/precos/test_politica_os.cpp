// Repricing the demo order 6101 (contact 6101) under another parts policy,
// each case inside a transaction the client rolls back. The demo requests:
// 1 external (oil filter, item 1 at 45.90, and the oil, item 3 at 59.90, a
// kit line), 2 warranty (brake pads), 3 external (rear shock absorbers, item
// 4103, in a promotion in force at 399.99), 4 external without parts. The
// order holds the filter and the oil of request 1 and the pads of request 2.
// The session's policy factors: 10 %, 5 %, 0 % and 20 %.
#include <string>
#include <vector>

#include "suite_precos.h"

namespace {

using dms::client::Client;
using dms::oficina::teste::kConexao;
using dms::oficina::teste::kOficina;
using dms::oficina::teste::Parametros;
using Json = nlohmann::json;

const std::vector<std::string> kFixture{
    "update OFI_PECA_SOLICITADA set KIT = 1 where EMPRESA = 1 and REVENDA = 1 and CONTATO = 6101 and "
    "NRO_SOLICITACAO = 1 and NRO_LANCAMENTO = 2",
    "update OFI_PECA_OS set KIT = 1 where EMPRESA = 1 and REVENDA = 1 and NRO_OS = 6101 and NRO_LANCAMENTO = 2",
    "update OFI_PECA_SOLICITADA set PER_DESCONTO = 5, VAL_DESCONTO = 2.30 where EMPRESA = 1 and REVENDA = 1 and "
    "CONTATO = 6101 and NRO_SOLICITACAO = 1 and NRO_LANCAMENTO = 1",
    "update OFI_PECA_SOLICITADA set PER_DESCONTO = 5, VAL_DESCONTO = 21 where EMPRESA = 1 and REVENDA = 1 and "
    "CONTATO = 6101 and NRO_SOLICITACAO = 3 and NRO_LANCAMENTO = 1",
    "update OFI_PECA_OS set PER_DESCONTO = 5, VAL_DESCONTO = 2.30 where EMPRESA = 1 and REVENDA = 1 and "
    "NRO_OS = 6101 and NRO_LANCAMENTO = 1",
    "update OFI_PARAMETRO set CONSIDERAR_POLITICA_KITOS = 'N' where EMPRESA = 1 and REVENDA = 1",
    "insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DTA_INICIO, DTA_FIM) values "
    "(1, 1, 904, '2000-01-01', '2099-12-31')",
    "insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PRECO_PROMOCAO) values "
    "(1, 1, 904, 4103, 399.99)",
};

// Unit price, discount per cent (-1 for none) and discount value of a line.
struct Valores {
    double unitario;
    double pctDesconto;
    double desconto;
};

class PoliticaOSTest : public dms::oficina::teste::SuitePrecos {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    static Valores Linha(Client& c, const std::string& tabela, const std::string& chave) {
        auto v = [&](const char* expr) {
            return Float(c, std::string("select ") + expr + " from " + tabela +
                                " where EMPRESA = 1 and REVENDA = 1 and " + chave);
        };
        return {v("VAL_UNITARIO"), v("coalesce(PER_DESCONTO, -1)"), v("coalesce(VAL_DESCONTO, 0)")};
    }
    static Valores Pedida(Client& c, int solicitacao, int lancamento) {
        return Linha(c, "OFI_PECA_SOLICITADA",
                     "CONTATO = 6101 and NRO_SOLICITACAO = " + std::to_string(solicitacao) +
                         " and NRO_LANCAMENTO = " + std::to_string(lancamento));
    }
    static Valores NaOS(Client& c, int lancamento) {
        return Linha(c, "OFI_PECA_OS", "NRO_OS = 6101 and NRO_LANCAMENTO = " + std::to_string(lancamento));
    }
    static int Politica(Client& c, int solicitacao) {
        return c
            .Call(kConexao, "ExecutaSQLInteger",
                  {"select coalesce(POLITICA_PRECO_PECA, 0) from OFI_SOLICITACAO where EMPRESA = 1 and REVENDA = 1 "
                   "and CONTATO = 6101 and NRO_SOLICITACAO = " +
                   std::to_string(solicitacao)})
            .result.get<int>();
    }
    static void Confere(const Valores& v, const Valores& esperado, const char* linha) {
        SCOPED_TRACE(linha);
        EXPECT_NEAR(v.unitario, esperado.unitario, 1e-9);
        EXPECT_NEAR(v.pctDesconto, esperado.pctDesconto, 1e-9);
        EXPECT_NEAR(v.desconto, esperado.desconto, 1e-9);
    }
    static bool Altera(Client& c, int politica, const char* tipo) {
        return Answer(c, kOficina, "AlterarPoliticaPrecoPeca", {6101, politica, tipo, "P", "", 10, 12.5, 0, 100})
            .get<bool>();
    }
    // The client's transaction, rolled back after the case.
    static void EmTransacao(Client& c, const std::function<void()>& caso) {
        ASSERT_EQ(c.Call(kConexao, "IniciaTransacao").result, true);
        caso();
        ASSERT_EQ(c.Call(kConexao, "RollbackTransacao").result, true);
    }
};

TEST_F(PoliticaOSTest, RepricesUnderPolicy2AndKeepsTheKitLine) {
    auto c = Sessao();
    EmTransacao(*c, [&] {
        ASSERT_TRUE(Altera(*c, 2, "E"));
        // 45.90 + 2.295 = 48.195, rounded to 48.20; the promotion in force
        // wins over the policy; the discounts are cleared.
        Confere(Pedida(*c, 1, 1), {48.20, 0, 0}, "filter requested");
        Confere(Pedida(*c, 1, 2), {10.004, -1, 2}, "oil kit requested");
        Confere(Pedida(*c, 2, 1), {289.9, -1, 0}, "warranty pads requested");
        Confere(Pedida(*c, 3, 1), {399.99, 0, 0}, "shock absorbers requested");
        Confere(NaOS(*c, 1), {48.20, 0, 0}, "filter on the order");
        Confere(NaOS(*c, 2), {10.004, -1, 2}, "oil kit on the order");
        Confere(NaOS(*c, 3), {289.9, -1, 0}, "warranty pads on the order");
        EXPECT_EQ(Politica(*c, 1), 2);
        EXPECT_EQ(Politica(*c, 2), 0);
        EXPECT_EQ(Politica(*c, 3), 2);
        EXPECT_EQ(Politica(*c, 4), 2);
        EXPECT_EQ(PoliticaAtual(*c), 2);
    });
    // Rolled back by the client: the method opened no transaction of its own.
    Confere(Pedida(*c, 1, 1), {45.9, 5, 2.30}, "filter after the rollback");
    EXPECT_EQ(Politica(*c, 1), 0);
}

TEST_F(PoliticaOSTest, AContactWithoutRequestsOfTheTypeChangesNothing) {
    auto c = Sessao();
    EmTransacao(*c, [&] {
        ASSERT_TRUE(Altera(*c, 2, "I"));
        Confere(Pedida(*c, 1, 1), {45.9, 5, 2.30}, "filter requested");
        Confere(NaOS(*c, 1), {45.9, 5, 2.30}, "filter on the order");
        for (int s : {1, 2, 3, 4}) EXPECT_EQ(Politica(*c, s), 0) << s;
    });
}

TEST_F(PoliticaOSTest, MBBSingleRequestLimitsTheRequestedPartsAndPolicy) {
    auto c = Sessao();
    Ajusta(*c, Parametros{.marca = "MBB", .tipoMarca = "C"});
    EXPECT_EQ(Answer(*c, kOficina, "AlteraPoliticaPrecoPecasMBBPorSolicitacao", {"3"}), "");
    EmTransacao(*c, [&] {
        ASSERT_TRUE(Altera(*c, 4, "E"));
        Confere(Pedida(*c, 1, 1), {45.9, 5, 2.30}, "filter requested");
        Confere(Pedida(*c, 3, 1), {399.99, 0, 0}, "shock absorbers requested");
        // The order's parts follow the new policy for every request:
        // 45.90 + 9.18.
        Confere(NaOS(*c, 1), {55.08, 0, 0}, "filter on the order");
        Confere(NaOS(*c, 2), {10.004, -1, 2}, "oil kit on the order");
        EXPECT_EQ(Politica(*c, 1), 0);
        EXPECT_EQ(Politica(*c, 3), 4);
        EXPECT_EQ(Politica(*c, 4), 0);
    });
    // Another brand type ignores the stored request.
    Ajusta(*c, Parametros{.marca = "MBB", .tipoMarca = "A"});
    EmTransacao(*c, [&] {
        ASSERT_TRUE(Altera(*c, 4, "E"));
        Confere(Pedida(*c, 1, 1), {55.08, 0, 0}, "filter requested");
        EXPECT_EQ(Politica(*c, 1), 4);
    });
}

TEST_F(PoliticaOSTest, ScaniaClosingByRequestFollowsTheRequestsBeingClosed) {
    auto c = Sessao();
    Ajusta(*c, Parametros{.marca = "SCA"});
    dms::TdmOficinaServer* m = Modulo(*c);
    InSession(c->SessionId(), [&] { m->sPvListSolicitacoesFechamento = "1, 4"; });
    EmTransacao(*c, [&] {
        ASSERT_TRUE(RunDml(*c,
                           "update OFI_PARAMETRO set ENCERRAR_OS_POR_SOLICITACAO = 'S', "
                           "CONSIDERAR_POLITICA_KITOS = 'S' where EMPRESA = 1 and REVENDA = 1"));
        ASSERT_TRUE(Altera(*c, 1, "E"));
        // 45.90 + 4.59; the kit line too: 59.90 + 5.99.
        Confere(Pedida(*c, 1, 1), {50.49, 0, 0}, "filter requested");
        Confere(Pedida(*c, 1, 2), {65.89, 0, 0}, "oil kit requested");
        Confere(Pedida(*c, 3, 1), {420, 5, 21}, "shock absorbers requested");
        Confere(NaOS(*c, 1), {50.49, 0, 0}, "filter on the order");
        Confere(NaOS(*c, 2), {65.89, 0, 0}, "oil kit on the order");
        EXPECT_EQ(Politica(*c, 1), 1);
        EXPECT_EQ(Politica(*c, 3), 0);
        EXPECT_EQ(Politica(*c, 4), 1);
    });
    // Without the branch's closing by request the list is not read.
    EmTransacao(*c, [&] {
        ASSERT_TRUE(Altera(*c, 1, "E"));
        Confere(Pedida(*c, 3, 1), {399.99, 0, 0}, "shock absorbers requested");
        EXPECT_EQ(Politica(*c, 3), 1);
    });
}

}  // namespace
