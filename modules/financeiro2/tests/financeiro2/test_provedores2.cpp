// The second finance module's providers on the demo registries: every one
// opens (the work providers with the client's statement), the origin lists
// answer the active origins of their sources by description, the notes view
// updates by key, and the module stays out of the per-session registry.
#include <string>
#include <vector>

#include "dms/financeiro2_server.h"
#include "financeiro2_teste.h"

namespace {

using namespace dms::financeiro2::teste;
using dms::TdmFinanceiro2Server;

class Financeiro2ProvedoresTest : public Financeiro2Suite {};

// Turns a packet value into text for comparison. Integers and doubles differ: 77 as an integer
// gives "77" but as a double "77.0", so an expected text also checks how the column travels. Any
// other kind of value, null included, gives an empty text.
std::string Texto(const dms::client::PacketValue& v) {
    if (std::holds_alternative<std::string_view>(v)) return std::string(std::get<std::string_view>(v));
    if (std::holds_alternative<std::int64_t>(v)) return std::to_string(std::get<std::int64_t>(v));
    if (std::holds_alternative<double>(v)) return Json(std::get<double>(v)).dump();
    return "";
}

TEST_F(Financeiro2ProvedoresTest, EveryProviderOpensOnTheDemoRegistries) {
    auto c = Sessao();
    const Json revenda{{"EMPRESA", 1}, {"REVENDA", 1}};
    // Merges on a copy, and the extra values win: com({{"REVENDA", 44}}) keeps EMPRESA 1 but
    // replaces branch 1 with 44. The shared base stays unchanged for the other cases.
    auto com = [&](Json extra) {
        Json p = revenda;
        p.update(extra);
        return p;
    };
    // One provider to open. An empty comando means the provider runs its own statement. minimo is
    // a lower bound, so further demo rows do not break the test, and 0 only asks that the provider
    // opens without an error.
    struct Caso {
        std::string provider;
        Json params;
        std::string comando;
        int minimo;
    };
    // The work providers have no fixed question of their own to test here, so they all receive
    // this one, which must find at least one title.
    const std::string titulos = "select * from FIN_TITULO where TITULO = 44300";
    std::vector<Caso> casos{
        {"dspRefCruzada", com({{"REVENDA", 44}}), "", 3},
        {"dspCaixa", revenda, "", 2},
        {"dspBanco", revenda, "", 2},
        {"dspSaldoCaixaDia", com({{"CAIXA", 4401}, {"DTASALDO", "2026-06-02"}}), "", 1},
        {"dspLctoCaixa", com({{"DTCONTABIL", "2026-06-02"}}), "", 0},
        {"dspLctoCaixa1", com({{"DTCONTABIL", "2026-06-02"}}), "", 0},
        {"dspFechCaixa", revenda, "", 2},
        {"dspConCaixa", revenda, "", 2},
        {"dspConTitulo", com({{"TITULO", 44300}, {"DUPLICATA", "01"}, {"TIPO", "CR"}}), "", 1},
        {"dspConTituloFabrica",
         com({{"TITULO", 44300}, {"DUPLICATA", "01"}, {"TIPO", "CR"}, {"CLIENTE", 44000300000103}}), "", 1},
        {"dspConsulta", Json::object(), "", 0},
        {"dspNotasFA3", Json::object(), "", 0},
        {"dspOrigemPagamento", com({{"REVENDA", 44}}), "", 4},
        {"dspOrigemPagamento2", com({{"REVENDA", 44}}), "", 4},
        {"dspGrupo", revenda, "", 1},
        {"dspTransacao", revenda, "", 1},
        {"dspNomeCliente", {{"Cliente", 44000300000103}}, "", 1},
        {"dspMotivo", revenda, "", 0},
        {"dspRefAltCli", revenda, "", 0},
        {"dspOrigemRef", com({{"REVENDA", 44}, {"TIPO", "BC"}}), "", 2},
        {"dspOrigemRefBC", com({{"REVENDA", 44}}), "", 2},
        {"dspOrigemRefAD", revenda, "", 0},
        {"dspOrigemRefND", com({{"REVENDA", 44}}), "", 1},
        {"dspOrigemRefCX", com({{"REVENDA", 44}}), "", 1},
        {"dspOrigemRefCP", revenda, "", 0},
        {"dspOrigemRefCR", revenda, "", 0},
        {"dspOrigemRefCT", revenda, "", 0},
        {"dspOrigemRefCH", revenda, "", 0},
        {"dspOrigemRefCPInsert", revenda, "", 0},
        {"dspOrigemRefCRInsert", revenda, "", 0},
        {"dpsBoletimDiarioB", Json::object(), titulos, 1},
    };
    for (const char* provider :
         {"dspAux", "dspPagamento", "dspAplicacao", "dspRelato", "dspAuxiliar", "dspHistoricoTitulo",
          "dspBoletimDiario", "dspAuxCH", "dspTransfereTituloCH", "dspTransfereTituloSTP", "dspTransfereTituloAD",
          "dspAuxAD", "dspAuxiliarAD", "dspAuxCT", "dspAuxCP", "dspCategoriaCP", "dspCategoriaCR", "dspAuxCR",
          "dspReintegraFin"})
        casos.push_back({provider, Json::object(), titulos, 1});
    // The 31 cases above and the 19 added by the loop make 50. The next check ties that number to
    // the module's description, so a provider added there without a case here fails the test. Only
    // the counts are compared; a misspelled name shows up when it is opened.
    ASSERT_EQ(casos.size(), 50u);
    ASSERT_EQ(casos.size(), TdmFinanceiro2Server::Description().providers.size());
    for (const Caso& caso : casos) {
        // All cases share the same assertion, so the provider's name is attached to any failure
        // inside the loop.
        SCOPED_TRACE(caso.provider);
        const auto p = caso.comando.empty() ? c->GetRecords(kFinanceiro2, caso.provider, caso.params)
                                            : c->GetRecords(kFinanceiro2, caso.provider, caso.params, caso.comando);
        EXPECT_GE(static_cast<int>(p.rows.size()), caso.minimo);
    }
    // The boletim's second list is reached only by its own spelling.
    EXPECT_THROW(c->GetRecords(kFinanceiro2, "dspBoletimDiarioB", Json::object(), titulos), dms::client::ServerError);
}

TEST_F(Financeiro2ProvedoresTest, OriginListsAnswerTheActiveOriginsOfTheirSourcesByDescription) {
    auto c = Sessao();
    const Json revenda{{"EMPRESA", 1}, {"REVENDA", 44}};
    auto origens = [&](const std::string& provider, const Json& params) {
        const auto p = c->GetRecords(kFinanceiro2, provider, params);
        std::vector<std::string> r;
        // The lists differ in shape: those with more than five fields are read with the
        // description in the third column, the others in the second. The code is first in both.
        for (const auto& linha : p.rows) r.push_back(Texto(linha[0]) + " " + Texto(linha[p.fields.size() > 5 ? 2 : 1]));
        return r;
    };
    // 4402 by its accounting reference, 4401 by its cross reference, the
    // inactive 4403 left out.
    const std::vector<std::string> bc{"4402 Origem BC Contabil", "4401 Origem BC Referencia"};
    EXPECT_EQ(origens("dspOrigemRefBC", revenda), bc);
    Json comTipo = revenda;
    comTipo["TIPO"] = "BC";
    EXPECT_EQ(origens("dspOrigemRef", comTipo), bc);
    // Expenses come from the accounting references of the operation "DESPESA".
    EXPECT_EQ(origens("dspOrigemRefND", revenda), std::vector<std::string>{"4402 Origem BC Contabil"});
    // Cash titles carry the value account second.
    const auto cx = c->GetRecords(kFinanceiro2, "dspOrigemRefCX", revenda);
    // Stops the test here when the count is wrong, because the lines below index the first row
    // directly.
    ASSERT_EQ(cx.rows.size(), 1u);
    EXPECT_EQ(cx.fields[1].name, "CONTA_VALOR");
    EXPECT_EQ(Texto(cx.rows[0][1]), "77");
    EXPECT_EQ(Texto(cx.rows[0][2]), "Origem Caixa");
}

TEST_F(Financeiro2ProvedoresTest, TheNotesViewUpdatesByItsTitleKeyAndTheModuleIsNotRegistered) {
    auto c = Sessao();
    const auto p = c->GetRecords(kFinanceiro2, "dspNotasFA3", Json::object(), "select * from VWB_NOTAS_FA3");
    for (const std::string chave : {"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"}) {
        // Stays false when the field is missing altogether, so the test fails both for a key
        // column without its flag and for one that left the view.
        bool marcada = false;
        for (const auto& f : p.fields)
            if (f.name == chave) marcada = std::find(f.flags.begin(), f.flags.end(), "key") != f.flags.end();
        EXPECT_TRUE(marcada) << chave;
    }
    EXPECT_TRUE(TdmFinanceiro2Server::Description().registeredUnder.empty());
    // FechaSds of a name the module lacks closes nothing and answers.
    EXPECT_EQ(c->Call(kFinanceiro2, "FechaSds", {"sdsNaoExiste"}).result, Json(nullptr));
    // A name the module does have gets the same null answer, so a caller cannot tell from the
    // result whether anything was closed.
    EXPECT_EQ(c->Call(kFinanceiro2, "FechaSds", {"sdsBuscaTitulosCliente"}).result, Json(nullptr));
}

}  // namespace
