// The managerial report module's providers: those with statements of their
// own, the client's statements, and the one that takes none.
#include "dms/consulta_gerencial_server.h"
#include "gerencial_teste.h"

namespace {

using namespace gerencial_teste;

class ProvedoresGerencialTest : public GerencialSuite {};

TEST_F(ProvedoresGerencialTest, EveryProviderOpensOnTheDemoDatabase) {
    auto c = Sessao();
    EXPECT_EQ(c->GetRecords(kGerencial, "dspEmpresa", Json{{"Empresa", 1}}).rows.size(), 1u);
    // These are the five reports that Definicoes stores for company 46.
    EXPECT_EQ(c->GetRecords(kGerencial, "dspRelatorio", Json{{"empresa", 46}, {"revenda", 1}}).rows.size(), 5u);
    EXPECT_EQ(c->GetRecords(kGerencial, "dspParametros", Json{{"Empresa", 1}, {"Revenda", 1}}).rows.size(), 0u);
    // Sent as the client's own statement to providers that have none. It returns 4620 and 4621, so
    // two rows show that the provider ran this text.
    const std::string formulas = "select FORMULA, DES_FORMULA from CTB_FORMULA where EMPRESA = 46 order by FORMULA";
    for (const char* provider :
         {"dspOrdemServico", "dspMecanico", "dspVendasDetalhado", "dspVendasGrupoBusca", "dspVendasVendedorBusca",
          "dspABCBusca", "dspComprasBusca", "dspVeiculosDeptoBusca", "dspVeiculosVendBusca", "dspVeiculosModeloBusca",
          "dspVeiculosAnalitico", "dspContabilBusca", "dspVeiculosEstoque", "dspFormulaBusca", "dspDevVendBusca",
          "dspLancamentoContabil", "dspPassagensOficina", "dspAtendimentosBusca", "dspVeiculosEmpresaBusca",
          "dspCusteio", "dspVeiculosPropostaBusca", "dspProcessoATC", "dspOficinaTecnica", "dspAux"}) {
        SCOPED_TRACE(provider);
        const auto p = c->GetRecords(kGerencial, provider, Json::object(), formulas);
        // ASSERT ends the whole test at the first provider that differs, so later ones are not
        // tried.
        ASSERT_EQ(p.rows.size(), 2u);
    }
    // The total is the three providers opened with their own statements, the 24 in the loop and
    // dspAtendimentoItens. A new provider needs a place in this test as well as a higher count.
    EXPECT_EQ(dms::TdmConsultaGerencialServer::Description().providers.size(), 28u);
    // dspAtendimentoItens has no statement and takes none from the client.
    EXPECT_THROW(c->GetRecords(kGerencial, "dspAtendimentoItens", Json::object(), formulas),
                 dms::client::ServerError);
}

}  // namespace
