// Pending parts of the suite's reception 6130: each requested-part line gets
// at most one pending part, written with the processing date, the session's
// user, NULLs for an order 0 and empty texts, and the contact's
// unavailability note in place of the caller's observation unless the note
// is blank; a pending part is withdrawn only while nobody has acted on it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pacote_teste.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kOficina = "TdmOficinaServer";

// Reception 6130 with one requested-part line per item 6131 to 6135; the
// unavailability notes of items 6133 (text with blanks around it) and 6134
// (blanks only) for this contact, and of item 6131 for another contact; the
// pending part of line 5 that the parts department has already taken up
// (status "1").
const std::vector<std::string> kFixture{
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) values (1, 6131, 'PP-6131')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) values (1, 6132, 'PP-6132')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) values (1, 6133, 'PP-6133')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) values (1, 6134, 'PP-6134')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) values (1, 6135, 'PP-6135')",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE) values (1, 1, 6130, 1, 1, 1, 6131, 1)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE) values (1, 1, 6130, 1, 1, 2, 6132, 1)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE) values (1, 1, 6130, 1, 1, 3, 6133, 1)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE) values (1, 1, 6130, 1, 1, 4, 6134, 1)",
    "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "ITEM_ESTOQUE, QUANTIDADE) values (1, 1, 6130, 1, 1, 5, 6135, 1)",
    "insert into PEC_INDISPONIBILIDADE (EMPRESA, REVENDA, ITEM_FABRICA, DTA_INDISPONIBILIDADE, CONTATO, OBSERVACAO) "
    "values (1, 1, 'PP-6133', '2026-12-10 10:00:00', 6130, '  Sem previsão da fábrica  ')",
    "insert into PEC_INDISPONIBILIDADE (EMPRESA, REVENDA, ITEM_FABRICA, DTA_INDISPONIBILIDADE, CONTATO, OBSERVACAO) "
    "values (1, 1, 'PP-6134', '2026-12-10 10:00:00', 6130, '   ')",
    "insert into PEC_INDISPONIBILIDADE (EMPRESA, REVENDA, ITEM_FABRICA, DTA_INDISPONIBILIDADE, CONTATO, OBSERVACAO) "
    "values (1, 1, 'PP-6131', '2026-12-10 10:00:00', 9999, 'Nota de outro contato')",
    "insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR, NRO_SOLICITACAO, "
    "NRO_LANCAMENTO, QUANTIDADE, PROVIDENCIA, TIPO_PROVIDENCIA, STATUS_PROVIDENCIA) values (1, 1, 6135, 6130, 1, 1, "
    "5, 1, 'E', 5, '1')",
};

// Every column a registration writes, NULLs shown as "<null>".
constexpr const char* kLinha =
    "select cast(CONTADOR as varchar(10)) || '|' || cast(QUANTIDADE as varchar(20)) || '|' || PROVIDENCIA || '|' "
    "|| cast(TIPO_PROVIDENCIA as varchar(5)) || '|' || cast(cast(DTA_INCLUSAO as date) as varchar(10)) || '|' || "
    "cast(cast(DTA_ULT_ALT as date) as varchar(10)) || '|' || STATUS_PROVIDENCIA || '|' || coalesce(cast(NRO_OS as "
    "varchar(10)), '<null>') || '|' || coalesce(FONTE, '<null>') || '|' || coalesce(OBSERVACAO, '<null>') || '|' || "
    "cast(REVENDA_PEDIDO as varchar(5)) || '|' || cast(USUARIO_SOLICITANTE as varchar(10)) from OFI_PECA_PENDENTE "
    "where EMPRESA = 1 and REVENDA = 1 and CONTATO = 6130 and NRO_SOLICITACAO = 1 and NRO_LANCAMENTO = ";

class PecaPendenteTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // A session of company 1, branch 1 processing 15/12/2026 (a time of day
    // included, which the dates must leave out); its user in usuario.
    std::unique_ptr<Client> Oficina() {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        auto* m = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c->SessionId(), kOficina);
        EXPECT_NE(m, nullptr);
        if (m)
            InSession(c->SessionId(), [&] {
                m->Aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 15) + 0.6);
                usuario = m->Aplicacao->Usuario();
            });
        return c;
    }
    static bool Grava(Client& c, int lancamento, int nroOS, double qtde, const std::string& observacao,
                      const std::string& fonte) {
        return c.Call(kOficina, "GravaPecaPendente", {1, 1, 6130, 1, lancamento, nroOS, qtde, observacao, fonte, nullptr})
            .result.get<bool>();
    }
    static bool Exclui(Client& c, int lancamento) {
        return c.Call(kOficina, "ExcluiPecaPendente", {1, 1, 6130, 1, lancamento}).result.get<bool>();
    }
    static int Int(Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    static int Quantas(Client& c, int lancamento) {
        return Int(c, "select count(*) from OFI_PECA_PENDENTE where EMPRESA = 1 and REVENDA = 1 and CONTATO = "
                          "6130 and NRO_SOLICITACAO = 1 and NRO_LANCAMENTO = " +
                          std::to_string(lancamento));
    }
    static std::string Linha(Client& c, int lancamento) {
        return SqlText(c, kLinha + std::to_string(lancamento)).get<std::string>();
    }

    int usuario = 0;
};

TEST_F(PecaPendenteTest, ALineGetsOnePendingPartWithEveryColumnWritten) {
    auto c = Oficina();
    ASSERT_TRUE(Grava(*c, 1, 6130, 2.5, "Pedir à fábrica", "F"));
    const std::string u = std::to_string(usuario);
    // The other contact's note of the same part does not apply.
    EXPECT_EQ(Linha(*c, 1), "1|2.5000|E|5|2026-12-15|2026-12-15|0|6130|F|Pedir à fábrica|1|" + u);

    // Registered twice: False, and nothing more is written.
    EXPECT_FALSE(Grava(*c, 1, 6130, 4, "De novo", "G"));
    EXPECT_EQ(Quantas(*c, 1), 1);
    EXPECT_EQ(Linha(*c, 1), "1|2.5000|E|5|2026-12-15|2026-12-15|0|6130|F|Pedir à fábrica|1|" + u);
    // A line the parts department already works on, and a line that does not
    // exist, get none either.
    EXPECT_FALSE(Grava(*c, 5, 6130, 1, "x", "F"));
    EXPECT_EQ(Quantas(*c, 5), 1);
    EXPECT_FALSE(Grava(*c, 9, 6130, 1, "x", "F"));
    EXPECT_EQ(Quantas(*c, 9), 0);
}

TEST_F(PecaPendenteTest, EmptyValuesAreStoredAsNullAndTheUnavailabilityNoteWinsUnlessBlank) {
    struct Caso {
        int lancamento;
        int nroOS;
        const char* observacao;
        const char* fonte;
        const char* esperado;  // NRO_OS|FONTE|OBSERVACAO
    };
    const std::vector<Caso> casos{
        {2, 0, "", "", "<null>|<null>|<null>"},
        {3, 6130, "Cliente aguarda", "", "6130|<null>|Sem previsão da fábrica"},
        {4, 0, "Cliente aguarda", "B", "<null>|B|Cliente aguarda"},
    };
    auto c = Oficina();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.lancamento);
        ASSERT_TRUE(Grava(*c, caso.lancamento, caso.nroOS, 1, caso.observacao, caso.fonte));
        EXPECT_EQ(SqlText(*c, "select coalesce(cast(NRO_OS as varchar(10)), '<null>') || '|' || coalesce(FONTE, "
                              "'<null>') || '|' || coalesce(OBSERVACAO, '<null>') from OFI_PECA_PENDENTE where "
                              "EMPRESA = 1 and REVENDA = 1 and CONTATO = 6130 and NRO_LANCAMENTO = " +
                                  std::to_string(caso.lancamento))
                      .get<std::string>(),
                  caso.esperado);
    }
}

TEST_F(PecaPendenteTest, OnlyAnUntouchedPendingPartIsWithdrawn) {
    auto c = Oficina();
    if (Quantas(*c, 1) == 0) ASSERT_TRUE(Grava(*c, 1, 6130, 1, "", "F"));
    EXPECT_TRUE(Exclui(*c, 1));
    EXPECT_EQ(Quantas(*c, 1), 0);
    // Status "1": the statement runs, removes nothing and answers True.
    EXPECT_TRUE(Exclui(*c, 5));
    EXPECT_EQ(Quantas(*c, 5), 1);
    // Withdrawn, the line may be registered again, with the next number.
    EXPECT_TRUE(Grava(*c, 1, 6130, 1, "", "F"));
    EXPECT_GT(Int(*c, "select CONTADOR from OFI_PECA_PENDENTE where CONTATO = 6130 and NRO_LANCAMENTO = 1"), 1);
}

}  // namespace
