// The vehicle module as a desktop client meets it: created in a logged-in
// session on its first call, it serves the vehicle registries with the update
// keys of each dataset, keeps joined and computed columns out of the writes,
// locates a vehicle expense by all its own columns, refuses inserted and
// deleted vehicle records, and on SQL Server leaves statements with
// parameters as they were bound.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/dataset.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"
#include "dms/veiculo_server.h"

namespace {

using dms::TdmVeiculoServer;
using dms::client::DataPacket;
using Json = nlohmann::json;
using Flags = std::vector<std::string>;

constexpr const char* kVeiculo = "TdmVeiculoServer";

// The flags are compared as ordered lists, so the same words in another order would fail. A key
// column is written, compared and used to locate its row; a column with update alone is written
// but takes no part in finding the row.
const Flags kChave{"update", "where", "key"};
const Flags kGrava{"update"};
const Flags kPadrao{"update", "where"};
const Flags kNenhuma{};

// The pointer goes into the packet's own field list, so it is good only while that packet lives. A
// column the packet does not have gives nullptr; the flag cases assert on that before reading the
// flags.
const dms::client::PacketField* Campo(const DataPacket& p, const std::string& nome) {
    for (const auto& f : p.fields)
        if (f.name == nome) return &f;
    return nullptr;
}

// The row's value of the column, as text.
std::string Valor(const DataPacket& p, std::size_t linha, const std::string& nome) {
    // Fields and row values share one index, so the column's position is looked up first and then
    // used in the row. A row out of range throws through at(). Text and 64-bit integers are turned
    // into text; a value of another kind reads "?", and an unknown column reads "(sem coluna)", so
    // a wrong expectation fails with something readable instead of a crash.
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        if (p.fields[i].name != nome) continue;
        const auto& v = p.rows.at(linha).at(i);
        if (const auto* s = std::get_if<std::string_view>(&v)) return std::string(*s);
        if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
        return "?";
    }
    return "(sem coluna)";
}

Json Aplica(dms::client::Client& c, const std::string& provedor, const Json& alteracoes, int maxErrors = -1) {
    // The delta carries its changes without field descriptions. With the default limit of -1 the
    // refused rows are only counted and the good ones are kept; with 0 the first refusal already
    // passes the limit and the good rows are undone too. The vehicle record case uses both.
    return c.Provider(kVeiculo, provedor, "applyUpdates",
                      {{"delta", {{"fields", Json::array()}, {"changes", alteracoes}}}, {"maxErrors", maxErrors}});
}

class VeiculoFrameTest : public dms::testing::ModuleSuite {
protected:
    static TdmVeiculoServer* Modulo(int id) {
        // The lookup does not create the module, so it answers nullptr both for an unknown session
        // and for a session that has not called the module yet. The first case relies on this to
        // see the module appear with its first call.
        dms::transport::Session* s = dms::SessionById(id);
        return s ? dynamic_cast<TdmVeiculoServer*>(s->FindModule(kVeiculo)) : nullptr;
    }
};

TEST_F(VeiculoFrameTest, TheSessionCreatesTheModuleAndFechaSdsClosesOnlyItsOwnDatasets) {
    auto c = Session();
    const int id = c->SessionId();
    EXPECT_EQ(Modulo(id), nullptr);
    EXPECT_EQ(c->Call(kVeiculo, "CriadmServer").result, Json(nullptr));
    TdmVeiculoServer* m = Modulo(id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Description().serverClass, "DSServerClassDMVeiculo");
    EXPECT_TRUE(m->Description().registeredUnder.empty());
    EXPECT_NE(m->Aplicacao, nullptr);

    // The dataset is opened directly on the server's module, with its parameter bound first, so
    // that the FechaSds sent by the client afterwards has an open dataset to close. The same name
    // is sent again in the loop below, when it is already closed.
    InSession(id, [&] {
        auto& cor = m->Sds("sdsCor");
        cor.ParamByName("Empresa").SetInteger(1);
        cor.Open();
    });
    EXPECT_TRUE(m->Sds("sdsCor").Active());
    c->Call(kVeiculo, "FechaSds", {"sdsCor"});
    EXPECT_FALSE(m->Sds("sdsCor").Active());
    // A provider's name, an unknown name and a closed dataset: nothing happens.
    for (const char* nome : {"dspCor", "sdsNaoExiste", "sdsCor"})
        EXPECT_NO_THROW(c->Call(kVeiculo, "FechaSds", {nome})) << nome;
}

TEST_F(VeiculoFrameTest, TheCatalogueHas102ProvidersOver108Datasets) {
    // The sets serve two purposes: a failed insert reveals a provider or dataset listed twice, and
    // their sizes give the totals. The 102 providers each bring a dataset of their own, so the
    // separate dataset list must add 108 - 102 = 6 names that no provider serves.
    const auto& d = TdmVeiculoServer::Description();
    std::set<std::string> provedores;
    std::set<std::string> datasets;
    int doCliente = 0;
    for (const auto& p : d.providers) {
        EXPECT_TRUE(provedores.insert(p.provider).second) << p.provider;
        EXPECT_TRUE(datasets.insert(dms::DataSetOf(p)).second) << p.provider;
        // A provider without a statement of its own can only run what the client sends, so it must
        // carry the option that allows this. A new provider of that kind also changes the count of
        // 10 below.
        if (p.sql.empty()) {
            ++doCliente;
            EXPECT_NE(p.options & dms::kClientStatement, 0u) << p.provider;
        }
    }
    for (const auto& w : d.dataSets) datasets.insert(w.name);
    EXPECT_EQ(provedores.size(), 102u);
    EXPECT_EQ(datasets.size(), 108u);
    EXPECT_EQ(doCliente, 10);  // nine read-throughs and the revalidation codes
}

// The flags each provider's dataset carries after it opens.
struct CasoFlags {
    std::string provider;
    Json params;
    // Only the columns named here are compared, so a case need not list the whole dataset. An
    // empty map checks just that the provider opens and returns its number of rows, as for
    // dspRetFinanceira.
    std::map<std::string, Flags> flags;
    std::size_t linhas;
};

TEST_F(VeiculoFrameTest, EachDatasetMarksItsKeysAndLeavesJoinedColumnsUnwritten) {
    // The flags belong to the packet's fields and not to its rows, which is why
    // dspModeloPoliticaPreco can be checked with 0 rows. When a row is added to the suite's data
    // for one of these parameters, the expected count of that case has to follow.
    const std::vector<CasoFlags> casos{
        {"dspTaxaRevenda",
         {{"Empresa", 1}, {"Codigo", 38}},
         {{"EMPRESA", kChave}, {"CODIGO", kChave}, {"REVENDA", kChave}, {"RAZAO_SOCIAL", kNenhuma}},
         1},
        {"dspBonusUsuario",
         {{"Empresa", 1}, {"Bonus", 38}},
         {{"EMPRESA", kChave}, {"BONUS", kChave}, {"USUARIO", kChave}, {"LOGIN", kNenhuma}},
         1},
        {"dspSite",
         {{"Empresa", 1}, {"Veiculo", "N03801"}},
         {{"EMPRESA", kChave},
          {"VEICULO", kChave},
          {"DATA_HORA", kChave},
          {"USUARIO", kGrava},
          {"EXIBE_CARCLICK", kGrava},
          {"NOME", kNenhuma},
          {"EXIBE", kNenhuma}},
         1},
        // Every column of the expense's own table is key; the joined ones
        // have no flag.
        {"dspDespesaVeic",
         {{"Empresa", 1}, {"Veiculo", "N03801"}},
         {{"EMPRESA", kChave},
          {"DOCUMENTO", kChave},
          {"TIPO", kChave},
          {"VAL_DESPESA_VEICULO", kChave},
          {"COMPOE_CUSTO_CONTABIL", kChave},
          {"REVENDA_ORIGEM", kNenhuma},
          {"LOCALIZACAO", kNenhuma},
          {"ACEITA_LANCAMENTO", kNenhuma},
          {"DES_MODELO", kNenhuma}},
         1},
        {"dspModeloPoliticaPreco",
         {{"Empresa", 1}, {"Modelo", "TAOS-HL"}},
         {{"MODELO", kChave}, {"POLITICA_PRECO", kChave}, {"DES_POLITICA", kNenhuma}},
         0},
        {"dspParametroVeiculo",
         {{"Empresa", 1}, {"Revenda", 1}},
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"PREFIXO_NOVO", kGrava}},
         1},
        {"dspRetDespachante",
         {{"Empresa", 1}, {"Revenda", 1}, {"Proposta", 3801}, {"Negociacao", 1}},
         {{"SEQUENCIA", kChave}, {"NEGOCIACAO", kChave}, {"TIPO_RETORNO", kGrava}},
         1},
        {"dspRetFinanceira", {{"Empresa", 1}, {"Revenda", 1}, {"Proposta", 3801}, {"Negociacao", 1}}, {}, 2},
        {"dspOpcional", Json::object(), {{"OPCIONAL", kChave}, {"EMPRESA", kGrava}}, 1},
        // Without a handler every column keeps update and where.
        {"dspBuscaSituacaoProposta",
         {{"Empresa", 1}, {"Revenda", 1}, {"Proposta", 3801}},
         {{"SITUACAO", kPadrao}, {"QTD_FRENTE_CAIXA", kPadrao}},
         1},
    };
    auto c = Session();
    for (const CasoFlags& caso : casos) {
        SCOPED_TRACE(caso.provider);
        const DataPacket p = c->GetRecords(kVeiculo, caso.provider, caso.params);
        EXPECT_EQ(p.rows.size(), caso.linhas);
        for (const auto& [campo, esperado] : caso.flags) {
            const auto* f = Campo(p, campo);
            ASSERT_NE(f, nullptr) << campo;
            EXPECT_EQ(f->flags, esperado) << campo;
        }
    }
}

// A client statement without one of the keys: that key is skipped, the
// others are marked.
TEST_F(VeiculoFrameTest, AKeyTheClientStatementLacksIsSkipped) {
    auto c = Session();
    const DataPacket p =
        c->GetRecords(kVeiculo, "dspAvaliacao", Json::object(), "select EMPRESA, CHASSI from VEI_AVALIACAO");
    // The size is checked first because the two lookups below are dereferenced directly. CHASSI
    // ends with update alone and not with the default update and where, which shows that the
    // provider's own marking ran although the statement came from the client.
    ASSERT_EQ(p.fields.size(), 2u);
    EXPECT_EQ(Campo(p, "EMPRESA")->flags, kChave);
    EXPECT_EQ(Campo(p, "CHASSI")->flags, kGrava);
}

TEST_F(VeiculoFrameTest, RegistryListsFilterAndOrderAsTheScreensRead) {
    auto c = Session();
    // Hidden models are not offered; the brand comes from the family.
    const DataPacket marcas = c->GetRecords(kVeiculo, "dspModeloMarca", {{"Empresa", 1}});
    std::set<std::string> modelos;
    for (std::size_t i = 0; i < marcas.rows.size(); ++i) modelos.insert(Valor(marcas, i, "MODELO"));
    EXPECT_TRUE(modelos.count("TAOS-HL"));
    EXPECT_FALSE(modelos.count("TAOS-OLD"));
    // The newest model year first.
    const DataPacket edicoes = c->GetRecords(kVeiculo, "dspEdicao", {{"Empresa", 1}, {"Modelo", "TAOS-HL"}});
    // The count guards the read of row 0: with fewer rows the test stops here instead of throwing
    // inside Valor.
    ASSERT_EQ(edicoes.rows.size(), 2u);
    EXPECT_EQ(Valor(edicoes, 0, "ANO_MODELO"), "2027");
    // The proposal's state as stored, with no pending cash-desk entry.
    const DataPacket proposta =
        c->GetRecords(kVeiculo, "dspBuscaSituacaoProposta", {{"Empresa", 1}, {"Revenda", 1}, {"Proposta", 3801}});
    EXPECT_EQ(Valor(proposta, 0, "SITUACAO"), "2");
    EXPECT_EQ(Valor(proposta, 0, "QTD_FRENTE_CAIXA"), "0");
}

TEST_F(VeiculoFrameTest, ECommerceStockShowsItsCodesAsTexts) {
    auto c = Session();
    const Json params{{"Empresa", 1}, {"Chassi", "9BWDEMOVEICULO001"}, {"Veiculo", "N03801"}};
    // The three cases cover known codes, other known codes and codes without a text. In the last
    // one TIPO 7 and DISPONIVEL 5 come through as their own numbers, while an unknown TIPO_RESERVA
    // such as 99 becomes "Outros". A null PRECO_ATUALIZADO_NDI counts as "Não".
    const struct {
        const char* altera;  // statement run before reading ("" none)
        std::map<std::string, std::string> textos;
    } casos[] = {
        {"",
         {{"ATUALIZADO_NDI", "Sim"}, {"TIPO_ESTOQUE", "Físico"}, {"DISP_VENDA", "Sim"},
          {"TIPO_RESERVA_DESC", "Venda Showroom"}}},
        {"update NIS_ECOMMERCE_ESTOQUE set TIPO = 3, DISPONIVEL = 0, TIPO_RESERVA = 99, PRECO_ATUALIZADO_NDI = 'N' "
         "where SEQUENCIA_EST_ECOM = 3801",
         {{"ATUALIZADO_NDI", "Não"}, {"TIPO_ESTOQUE", "Devolução"}, {"DISP_VENDA", "Não"},
          {"TIPO_RESERVA_DESC", "Outros"}}},
        {"update NIS_ECOMMERCE_ESTOQUE set TIPO = 7, DISPONIVEL = 5, TIPO_RESERVA = 2, PRECO_ATUALIZADO_NDI = null "
         "where SEQUENCIA_EST_ECOM = 3801",
         {{"ATUALIZADO_NDI", "Não"}, {"TIPO_ESTOQUE", "7"}, {"DISP_VENDA", "5"},
          {"TIPO_RESERVA_DESC", "Bloqueio Manual Ecom"}}},
    };
    // The order matters for the first case only, since it reads the suite's row as it was loaded.
    // The later ones set the same four columns in full, so neither depends on what the one before
    // it left.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.altera);
        if (*caso.altera) {
            ASSERT_TRUE(RunDml(*c, caso.altera));
        }
        const DataPacket p = c->GetRecords(kVeiculo, "dspMntVeiculoECommerceEnvio", params);
        ASSERT_EQ(p.rows.size(), 1u);
        for (const auto& [coluna, texto] : caso.textos) EXPECT_EQ(Valor(p, 0, coluna), texto) << coluna;
        EXPECT_EQ(Campo(p, "VEICULO")->flags, kChave);
    }
}

TEST_F(VeiculoFrameTest, VehicleRecordsApplyChangesAndRefuseInsertedAndDeletedRows) {
    auto c = Session();
    const Json usado{{"EMPRESA", 1}, {"VEICULO", "U03802"}};
    for (const char* provedor :
         {"dspVeiculo", "dspVeiculo2", "dspMntVeiculo", "dspCompraVeiculo", "dspMntVeiculoECommerce"}) {
        SCOPED_TRACE(provedor);
        // The provider's name goes into the description, so each pass proves its own write; a
        // fixed text would still be found from the pass before even if the provider wrote nothing.
        const std::string descricao = std::string("Golf revisado por ") + provedor;
        c->GetRecords(kVeiculo, provedor, Json::object(),
                      "select * from VEI_VEICULO where EMPRESA = 1 and VEICULO = 'U03802'");
        const Json r = Aplica(
            *c, provedor,
            Json::array(
                {{{"state", "insert"}, {"values", {{"EMPRESA", 1}, {"VEICULO", "3899"}, {"DES_VEICULO", "Novo"}}}},
                 {{"state", "modify"}, {"original", usado}, {"values", {{"DES_VEICULO", descricao}}}},
                 {{"state", "delete"}, {"original", {{"EMPRESA", 1}, {"VEICULO", "N03801"}}}}}));
        // The three changes are numbered from 0 in the order sent: insert 0, modify 1, delete 2.
        // Two errors at 0 and 2 therefore mean that the modify between them was applied, which the
        // description read below confirms.
        EXPECT_EQ(r["errorCount"], 2) << r.dump();
        ASSERT_EQ(r["errors"].size(), 2u) << r.dump();
        EXPECT_EQ(r["errors"][0]["index"], 0);
        EXPECT_EQ(r["errors"][0]["message"], "Inclusão de registros não permitida.");
        EXPECT_EQ(r["errors"][1]["index"], 2);
        EXPECT_EQ(r["errors"][1]["message"], "Exclusão de registros não permitida.");
        EXPECT_EQ(SqlText(*c, "select DES_VEICULO from VEI_VEICULO where EMPRESA = 1 and VEICULO = 'U03802'"),
                  descricao);
        // One count covers both refusals: N03801 must still exist and 3899 must not. A result of 2
        // would mean the insert went through, and 0 that the deletion did.
        EXPECT_EQ(SqlText(*c, "select count(*) from VEI_VEICULO where EMPRESA = 1 and VEICULO in ('N03801', '3899')"),
                  "1");
    }

    // A refused row beyond the error limit: the change beside it is not kept.
    const Json limite = Aplica(*c, "dspVeiculo",
                               Json::array({{{"state", "modify"},
                                             {"original", usado},
                                             {"values", {{"DES_VEICULO", "Não gravado"}}}},
                                            {{"state", "delete"}, {"original", usado}}}),
                               0);
    EXPECT_EQ(limite["errorCount"], 1) << limite.dump();
    // The text expected is the one written by the last provider of the list above, so reordering
    // that list changes this value.
    EXPECT_EQ(SqlText(*c, "select DES_VEICULO from VEI_VEICULO where EMPRESA = 1 and VEICULO = 'U03802'"),
              "Golf revisado por dspMntVeiculoECommerce");

    // The e-commerce stock rows refuse a deletion too.
    const Json envio =
        Aplica(*c, "dspMntVeiculoECommerceEnvio",
               Json::array({{{"state", "delete"}, {"original", {{"EMPRESA", 1}, {"VEICULO", "N03801"}}}}}));
    EXPECT_EQ(envio["errorCount"], 1) << envio.dump();
    EXPECT_EQ(SqlText(*c, "select count(*) from NIS_ECOMMERCE_ESTOQUE where VEICULO = 'N03801'"), "1");

    // A registry takes new and deleted rows.
    const Json cor{{"EMPRESA", 1}, {"COR", 77}};
    // The colour is inserted and then deleted through the same provider, which leaves the table as
    // the other cases expect it.
    EXPECT_EQ(Aplica(*c, "dspCorInterna", Json::array({{{"state", "insert"}, {"values", cor}}}))["errorCount"], 0);
    EXPECT_EQ(SqlText(*c, "select count(*) from VEI_COR_INTERNA where COR = 77"), "1");
    EXPECT_EQ(Aplica(*c, "dspCorInterna", Json::array({{{"state", "delete"}, {"original", cor}}}))["errorCount"], 0);
    EXPECT_EQ(SqlText(*c, "select count(*) from VEI_COR_INTERNA where COR = 77"), "0");
}

TEST_F(VeiculoFrameTest, AnUpdateThroughTaxaModeloNeverWritesTheModelName) {
    auto c = Session();
    c->GetRecords(kVeiculo, "dspTaxaModelo", {{"Empresa", 1}, {"Codigo", 38}});
    const Json r = Aplica(*c, "dspTaxaModelo",
                          Json::array({{{"state", "modify"},
                                        {"original",
                                         {{"EMPRESA", 1}, {"CODIGO", 38}, {"MODELO", "TAOS-HL"}, {"DES_MODELO", "Taos Highline"}}},
                                        {"values", {{"MODELO", "GOLF-GTI"}, {"DES_MODELO", "Nome trocado"}}}}}));
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // The change sends a new model code together with a new model name. The code is a column of
    // VEI_TAXA_MODELO and is written; the name comes by the join. Both models are read afterwards,
    // because a stray write could land on the old code TAOS-HL or on the new GOLF-GTI.
    EXPECT_EQ(SqlText(*c, "select MODELO from VEI_TAXA_MODELO where EMPRESA = 1 and CODIGO = 38"), "GOLF-GTI");
    EXPECT_EQ(SqlText(*c, "select DES_MODELO from VEI_MODELO where EMPRESA = 1 and MODELO = 'TAOS-HL'"), "Taos Highline");
    EXPECT_EQ(SqlText(*c, "select DES_MODELO from VEI_MODELO where EMPRESA = 1 and MODELO = 'GOLF-GTI'"), "Golf GTI");
}

TEST_F(VeiculoFrameTest, AVehicleExpenseIsLocatedByAllItsOwnColumns) {
    auto c = Session();
    c->GetRecords(kVeiculo, "dspDespesaVeic", {{"Empresa", 1}, {"Veiculo", "N03801"}});
    auto despesa = [](double valor) {
        return Json{{"EMPRESA", 1},
                    {"VEICULO", "N03801"},
                    {"DOCUMENTO", 3801},
                    {"CONTADOR", 1},
                    {"DESPESA", 38},
                    {"TIPO", "NF"},
                    {"DTA_DESPESA_VEICULO", "2026-11-20"},
                    {"VAL_DESPESA_VEICULO", valor},
                    {"COMPOE_CUSTO_CONTABIL", "S"},
                    // Joined columns with other values: never compared.
                    {"REVENDA_ORIGEM", 9},
                    {"DES_MODELO", "Outro"}};
    };
    const auto altera = [&](double original) {
        // Both calls try to write 950.00 and differ only in the value claimed as original. The row
        // holds 850.00, so 900 does not match and 850 does. The stale attempt has to come first:
        // after the good one the row holds 950.00 and 850 would no longer find it.
        return Aplica(*c, "dspDespesaVeic",
                      Json::array({{{"state", "modify"},
                                    {"original", despesa(original)},
                                    {"values", {{"VAL_DESPESA_VEICULO", 950.0}}}}}));
    };
    // The value the client read is no longer the row's: the row is not found.
    const Json antigo = altera(900.0);
    EXPECT_EQ(antigo["errorCount"], 1) << antigo.dump();
    EXPECT_EQ(
        SqlText(*c,
                "select cast(VAL_DESPESA_VEICULO as varchar(20)) from VEI_DESPESA_VEICULO where VEICULO = 'N03801'"),
        "850.00");
    const Json atual = altera(850.0);
    EXPECT_EQ(atual["errorCount"], 0) << atual.dump();
    EXPECT_EQ(
        SqlText(*c,
                "select cast(VAL_DESPESA_VEICULO as varchar(20)) from VEI_DESPESA_VEICULO where VEICULO = 'N03801'"),
        "950.00");
}

TEST_F(VeiculoFrameTest, PackageOptionsOpenEmptyUntilTheSelectionIsComplete) {
    auto c = Session();
    const Json completo{{"Empresa", 1}, {"Pacote", "PK38"}, {"Modelo", "TAOS-HL"}};
    // The complete selection is read first and gives one row, so the empty answers below are due
    // to the one parameter set to null and not to data that is absent.
    EXPECT_EQ(c->GetRecords(kVeiculo, "dspOpcionalPacote", completo).rows.size(), 1u);
    for (const char* falta : {"Empresa", "Pacote", "Modelo"}) {
        Json params = completo;
        params[falta] = nullptr;
        EXPECT_EQ(c->GetRecords(kVeiculo, "dspOpcionalPacote", params).rows.size(), 0u) << falta;
    }
    // The missing values were given as -1 before the statement ran.
    const int id = c->SessionId();
    TdmVeiculoServer* m = Modulo(id);
    ASSERT_NE(m, nullptr);
    // The dataset is opened on the server's module so that its parameters can be read after the
    // opening. Pacote and Modelo, cleared before, now hold -1, while Empresa, which had a value,
    // keeps its 1.
    InSession(id, [&] {
        auto& sds = m->Sds("sdsOpcionalPacote");
        sds.ParamByName("Empresa").SetInteger(1);
        sds.ParamByName("Pacote").Clear();
        sds.ParamByName("Modelo").Clear();
        sds.Open();
        EXPECT_EQ(sds.ParamByName("Pacote").AsString(), "-1");
        EXPECT_EQ(sds.ParamByName("Modelo").AsString(), "-1");
        EXPECT_EQ(sds.ParamByName("Empresa").AsString(), "1");
        sds.Close();
    });
}

TEST_F(VeiculoFrameTest, OnSqlServerStatementsWithParametersKeepTheirTextAndBoundValues) {
    auto c = Session({{kVeiculo}});
    const int id = c->SessionId();
    TdmVeiculoServer* m = Modulo(id);
    ASSERT_NE(m, nullptr);
    InSession(id, [&] {
        // The database name is changed only around the calls to the handler; nothing is opened
        // under it, since the connection stays what it was. The old name is put back at the end,
        // and the checks in between are non-fatal so that the last line is reached.
        const std::string banco = m->Aplicacao->BancoDados();
        m->Aplicacao->SetBancoDados("SQLSERVER");
        // A nested select with parameters keeps its text; no value goes in.
        auto& aux = m->Sds("sdsAuxiliar");
        // The text has a line feed on purpose. Since it must come back identical, this also shows
        // that a statement with parameters does not have its line feeds replaced, as happens to
        // the one without parameters below.
        const std::string aninhado =
            "select * from VEI_VEICULO where EMPRESA = :Empresa and MODELO in\n"
            "(select MODELO from VEI_MODELO where FAMILIA = :Familia)";
        aux.SetCommandText(aninhado);
        aux.ParamByName("Empresa").SetInteger(1);
        aux.ParamByName("Familia").SetInteger(911);
        m->sdsPadraoBeforeOpen(aux);
        EXPECT_EQ(aux.CommandText(), aninhado);
        // Without parameters: line feeds become blanks, trimmed; a second
        // adaptation changes nothing.
        aux.SetCommandText("select COR from VEI_COR\nwhere EMPRESA = 1\n");
        m->sdsPadraoBeforeOpen(aux);
        const std::string adaptado = aux.CommandText();
        EXPECT_EQ(adaptado.find('\n'), std::string::npos) << adaptado;
        EXPECT_NE(adaptado.back(), ' ');
        m->sdsPadraoBeforeOpen(aux);
        EXPECT_EQ(aux.CommandText(), adaptado);
        m->Aplicacao->SetBancoDados(banco);
    });
}

TEST_F(VeiculoFrameTest, ClosedDatasetsAreBoundAgainToTheSessionConnection) {
    auto c = Session({{kVeiculo}});
    const int id = c->SessionId();
    TdmVeiculoServer* m = Modulo(id);
    ASSERT_NE(m, nullptr);
    InSession(id, [&] {
        // The connection is taken from two datasets while they are closed, and one call has to
        // bind both again to the module's own connection.
        for (const char* nome : {"sdsConsulta", "sdsCor"}) m->Sds(nome).SetConnection(nullptr);
        m->ReconectaDatasets();
        for (const char* nome : {"sdsConsulta", "sdsCor"}) EXPECT_EQ(m->Sds(nome).GetConnection(), &m->Db()) << nome;
    });
}

}  // namespace
