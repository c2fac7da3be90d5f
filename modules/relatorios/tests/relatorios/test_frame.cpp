// The reports module as a client meets it: every provider opens (the fixed
// statements with their parameters, the open channels with a statement of
// their table), the eight without a statement fail, FechaSds closes only a
// dataset, and RetornaDataOleVariant reads on a connection of its own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/testing/module_suite.h"
#include "relatorios_teste.h"

namespace {

using dms::client::ServerError;
using namespace relatorios_teste;

class RelatoriosFrameTest : public dms::testing::ModuleSuite {};

// One session serves the whole test. The table lists the requests that must open. The loops after
// it send requests that must raise ServerError, and a failed expectation leaves the remaining
// cases running.
TEST_F(RelatoriosFrameTest, EveryProviderOpensAndTheEightWithoutAStatementFail) {
    auto c = Session({{kRelatorios}});
    struct Caso {
        const char* provedor;
        Json params;
        const char* comando;  // nullptr: the provider's own statement
    };
    const Json empresa{{"Empresa", 1}, {"Revenda", 1}};
    // dspRelAnaliseVendas stands here twice, once on its own statement and once with a client's
    // statement, so it accepts both. dspEquipe opens here on its own statement and is refused one
    // at the end of the test. dspAux shows that named parameters also reach a statement sent by
    // the client.
    const std::vector<Caso> abrem = {
        {"dspEquipe", empresa, nullptr},
        {"dspMecanico", empresa, nullptr},
        {"dspParametroCDT", empresa, nullptr},
        {"dspMKLS35", {{"Empresa", 1}, {"Revenda", 1}, {"Ano", 2026}, {"Mes", 6}, {"Codigo_Linha", "A"}}, nullptr},
        {"dspSecao", empresa, nullptr},
        {"dspTipoServico", empresa, nullptr},
        {"dspIndiceFinanceiro", {{"Empresa", 1}}, nullptr},
        {"dspValorIndice", {{"Empresa", 1}, {"Indice", 1}}, nullptr},
        {"dspAgenda", {{"Menu", 1}}, nullptr},
        {"dspRelAnaliseVendas", Json::object(), nullptr},
        {"dspRelAnaliseVendas", Json::object(), "select CLIENTE, NOME from FAT_CLIENTE"},
        {"dspAplicacao", Json::object(), "select * from GER_EMPRESA"},
        {"dspAuxiliar", Json::object(), "select * from GER_REVENDA"},
        {"dspAux", empresa, "select * from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda"},
        {"dspAux1", Json::object(), "select * from FIN_TITULO_PAGAMENTO"},
        {"dspAux2", Json::object(), "select * from FIN_DEVOLUCAO"},
        {"dspAux3", Json::object(), "select * from FIN_DEVOLUCAO_CHEQUE"},
        {"dspAux4", Json::object(), "select * from CAC_CONTATO"},
        {"dspAux5", Json::object(), "select * from VEI_VEICULO"},
        {"dspAux6", Json::object(), "select * from VEI_MODELO"},
        {"dspRelGer9", Json::object(), "select * from PEC_ITEM_ESTOQUE"},
        {"dspVendedoresAgrupados", Json::object(), "select * from FAT_CLIENTE"},
        {"dspTotMecanico", Json::object(), "select * from OFI_MECANICO"},
        {"dspTotServico", Json::object(), "select * from OFI_SERVICO"},
        {"dspConVeiculo", Json::object(), "select * from VEI_VEICULO"},
        {"dspAuxItem", Json::object(), "select * from FAT_IMPOSTO_NCM_NBS"},
    };
    for (const Caso& caso : abrem) {
        Json request{{"params", caso.params}};
        // The key is left out altogether when comando is null, so the request for a provider with
        // its own statement carries nothing but its parameters.
        if (caso.comando) request["commandText"] = caso.comando;
        EXPECT_NO_THROW(c->Provider(kRelatorios, caso.provedor, "getRecords", request))
            << caso.provedor << (caso.comando ? caso.comando : "");
    }
    // Each of these is asked twice, first with parameters alone and then with a statement. That
    // second statement is the one dspAplicacao opens in the table above, so the refusal comes from
    // the provider and not from the SQL.
    for (const char* provedor : {"dspRazaoTitulos", "dspControleHoras", "dspDIRFDespesas", "dspDemoReceita",
                                 "dspPosicaoTitulos", "dspOrdemServico", "dspVendasWEBEST", "dspVendasWEBESTResumo"}) {
        EXPECT_THROW(c->Provider(kRelatorios, provedor, "getRecords", {{"params", empresa}}), ServerError)
            << provedor;
        // Nor do they take the client's statement.
        EXPECT_THROW(c->Provider(kRelatorios, provedor, "getRecords",
                                 {{"params", Json::object()}, {"commandText", "select * from GER_EMPRESA"}}),
                     ServerError)
            << provedor;
    }
    // A fixed statement takes no statement of the client's.
    EXPECT_THROW(c->Provider(kRelatorios, "dspEquipe", "getRecords",
                             {{"params", empresa}, {"commandText", "select * from GER_EMPRESA"}}),
                 ServerError);
}

// Reads the field flags out of the returned packet. MENU and CONTADOR must carry "where" and "key"
// besides "update", and the other columns carry "update" alone.
TEST_F(RelatoriosFrameTest, TheAgendaIsKeyedByMenuAndCounter) {
    auto c = Session({{kRelatorios}});
    const auto pacote = c->Provider(kRelatorios, "dspAgenda", "getRecords", {{"params", {{"Menu", 1}}}});
    int chaves = 0;
    for (const Json& f : pacote["packet"]["fields"]) {
        const bool chave = f["name"] == "MENU" || f["name"] == "CONTADOR";
        EXPECT_EQ(f["flags"], chave ? Json::array({"update", "where", "key"}) : Json::array({"update"}))
            << f["name"];
        // The bool adds 0 or 1. Without this count the loop would also pass on a packet that lacks
        // one of the key columns, or has no fields at all.
        chaves += chave;
    }
    EXPECT_EQ(chaves, 2);
}

TEST_F(RelatoriosFrameTest, FechaSdsClosesADataSetAndRefusesAProvider) {
    auto c = Session({{kRelatorios}});
    // The same suffix is used with both prefixes: sdsAux5 is accepted and dspAux5 refused, so the
    // kind of component decides and not whether the name is known.
    EXPECT_NO_THROW(c->Call(kRelatorios, "FechaSds", {"sdsAux5"}));
    EXPECT_THROW(c->Call(kRelatorios, "FechaSds", {"dspAux5"}), ServerError);
    EXPECT_THROW(c->Call(kRelatorios, "FechaSds", {"sdsNaoExiste"}), ServerError);
}

TEST_F(RelatoriosFrameTest, RetornaDataOleVariantReadsOutsideTheSessionsTransaction) {
    auto c = Session({{kRelatorios}});
    // No rows: the columns all the same.
    const Json vazio =
        Answer(*c, kRelatorios, "RetornaDataOleVariant", {"select EMPRESA, TITULO from FIN_TITULO where TITULO = -1"});
    EXPECT_EQ(Colunas(vazio), (std::vector<std::string>{"EMPRESA", "TITULO"}));
    EXPECT_TRUE(Registros(vazio).empty());

    // The insert has to stay uncommitted for the next reading to mean anything, so a transaction
    // that did not start ends the test here.
    ASSERT_TRUE(c->Call("TdmConexaoServer", "IniciaTransacao").result.get<bool>());
    ASSERT_TRUE(RunDml(*c, "insert into FIN_VALOR_INDICE (EMPRESA, INDICE, DTA_INDICE) values (1, 77, '2026-06-01')"));
    const Json lido = Answer(*c, kRelatorios, "RetornaDataOleVariant",
                             {"select count(*) as N from FIN_VALOR_INDICE where INDICE = 77"});
    // A count without grouping gives one row even when nothing matches, so the size must be 1
    // while N is 0. The assertion also guards the index in the next line.
    ASSERT_EQ(Registros(lido).size(), 1u);
    EXPECT_EQ(Num(Registros(lido)[0], "N"), 0);  // the uncommitted row is not seen there
    // The session's change is still pending in its transaction.
    EXPECT_EQ(SqlText(*c, "select count(*) from FIN_VALOR_INDICE where INDICE = 77"), "1");
    // The rollback takes the row of index 77 away again, and the count of 0 after it shows that
    // the table is left without it.
    ASSERT_TRUE(c->Call("TdmConexaoServer", "RollbackTransacao").result.get<bool>());
    EXPECT_EQ(SqlText(*c, "select count(*) from FIN_VALOR_INDICE where INDICE = 77"), "0");
}

}  // namespace
