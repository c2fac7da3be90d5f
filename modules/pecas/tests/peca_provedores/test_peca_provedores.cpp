// The providers of the parts server module as a desktop client uses them, on
// a fresh embedded demo database (company 1, branch 1; the parts registers of
// schema/firebird/demo/modules/pecas_provedores.sql): every provider opens
// with the columns its statement names and marks its update keys; edits are
// written by key, a changed key finds the row by its old value, and fields
// that come from joins, expressions or selection marks are never written.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::DataPacket;
using dms::client::PacketField;
using dms::client::ServerError;
using Json = nlohmann::json;

// The server module that each GetRecords, applyUpdates and message call below addresses. Sessao
// creates it in the session, so a call made through another kind of session would not find it
// there.
constexpr const char* kPeca = "TdmPecaServer";

// Fixture for the provider tests. Its helpers are static and work on the client they are given, so
// a test can hold two sessions at once, as MensagemDaTransacaoEFechaSds does. The tests share one
// database: a change to a row that another test reads has to be put back.
class PecaProvedoresTest : public dms::testing::ModuleSuite {
protected:
    // Opens a new session at each call and creates the parts module in it. Company and branch are
    // then set to 1 on the application object, because the demo rows the tests read and write are
    // mostly those of company 1, branch 1.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{kPeca}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    // Returns a pointer into the packet's own field list, so it is valid only while that packet
    // lives. The name is compared exactly, upper and lower case included, and nullptr means that
    // the packet has no such column.
    static const PacketField* Campo(const DataPacket& p, const std::string& nome) {
        for (const auto& f : p.fields)
            if (f.name == nome) return &f;
        return nullptr;
    }
    // Keeps the packet's column order, which lets the exatas cases compare names, number and order
    // in a single equality.
    static std::vector<std::string> Nomes(const DataPacket& p) {
        std::vector<std::string> nomes;
        for (const auto& f : p.fields) nomes.push_back(f.name);
        return nomes;
    }
    // Asks for one mark and ignores the others. Where a field must carry a given mark and nothing
    // else, the tests compare the whole flags vector instead.
    static bool Tem(const PacketField& f, const std::string& flag) {
        return std::find(f.flags.begin(), f.flags.end(), flag) != f.flags.end();
    }
    // Sends changes in the shape of a delta: the field list stays empty and each change names its
    // own columns under original and values. A change that cannot be applied does not throw here;
    // it is counted in errorCount of the answer, so callers have to check that number.
    static Json Aplica(Client& c, const std::string& provider, const Json& changes) {
        return c.Provider(kPeca, provider, "applyUpdates",
                          {{"delta", {{"fields", Json::array()}, {"changes", changes}}}, {"maxErrors", -1}});
    }
    // Gives text back as it is and dumps any other JSON value, so a count can be compared with "2"
    // whether the server answers with a string or with a number.
    static std::string Valor(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Numbers come as the session's text, with a decimal comma.
    static double Numero(Client& c, const std::string& sql) {
        std::string v = Valor(c, sql);
        // std::stod in the usual C locale stops at a comma without an error: "21,5" would read as
        // 21 and a comparison with 21.5 would fail for the wrong reason. With the point in place
        // it reads the whole value.
        std::replace(v.begin(), v.end(), ',', '.');
        // Text without any number makes std::stod throw, so an empty answer ends the test instead
        // of passing for a 0.
        return std::stod(v);
    }
};

// --- every provider: columns, keys and never-written fields --------------------

struct CasoProvedor {
    const char* provider;
    // Sent to the provider exactly as written here. The spelling of the names differs between
    // providers (Empresa, EMPRESA, ItemEstoque, Item_Estoque), so a new case has to take over the
    // names of its own statement.
    Json params;
    std::vector<std::string> colunas = {};   // columns the statement gives
    // A key column is listed under colunas as well: the flag check walks over the fields that
    // arrived, so only the column check notices a key that is missing altogether.
    std::vector<std::string> chaves = {};    // marked {update, where, key}
    std::vector<std::string> semFlags = {};  // never written back
    bool exatas = false;                     // the columns are exactly those, in that order
};

// Runs one table of cases through a single loop: each provider is opened once, its columns are
// looked up by name, and the marks of each delivered field are compared with what the case
// expects. Only the field list of the packet is examined, so parameters that match no row are good
// enough.
TEST_F(PecaProvedoresTest, TodosOsProvedoresAbremComAsColunasEChavesDoSeuComando) {
    const Json e1{{"Empresa", 1}};
    const Json er{{"Empresa", 1}, {"Revenda", 1}};
    // The same two values as er under upper-case names, for the providers whose statements spell
    // their parameters that way. In this function er and ER are two different constants.
    const Json ER{{"EMPRESA", 1}, {"REVENDA", 1}};
    // Values for the two history providers at the end of the keyed cases. They need not match an
    // existing invoice, since the loop does not look at rows.
    const Json nf{{"Empresa", 1},           {"Revenda", 1},     {"numero_nota_fiscal", 1}, {"serie_nota_fiscal", "1"},
                  {"tipo_transacao", "E1"}, {"Item_estoque", 1}};
    // The lists from here on serve both as expected columns and as expected keys wherever a
    // provider's key is the whole list, which keeps the two expectations from drifting apart.
    const std::vector<std::string> item{"EMPRESA", "ITEM_ESTOQUE"};
    const std::vector<std::string> itemRev{"EMPRESA", "REVENDA", "ITEM_ESTOQUE"};
    const std::vector<std::string> kit{"KIT", "EMPRESA", "ITEM_ESTOQUE"};
    const std::vector<std::string> nove{"EMPRESA",           "REVENDA",        "NUMERO_NOTA_FISCAL",
                                        "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "ITEM_ESTOQUE",
                                        "CONTADOR",          "ORDEM",          "NRO_PRORROGACAO"};
    const std::vector<std::string> precoMin{"EMPRESA",        "REVENDA",   "DEPARTAMENTO",
                                            "GRUPO_DESCONTO", "CLASS_ABC", "CLASS_XYZ"};
    // A copy, extended by UF, so that precoMin itself keeps its six columns for dspPrecoMinimo.
    // The price by state has the same key plus the state, seven columns in all.
    std::vector<std::string> precoMinUF = precoMin;
    precoMinUF.push_back("UF");
    std::vector<std::string> modFreq{"EMPRESA", "MODELO", "GRUPO", "MARCA", "MES01", "MES12"};
    // The month is padded to two digits: the loop adds CMES01 to CMES12 to the six names above,
    // which makes 18 expected columns.
    for (int m = 1; m <= 12; ++m) modFreq.push_back(fmt::format("CMES{:02d}", m));

    // Members are given in the order provider, params, colunas, chaves, semFlags, exatas, and
    // those left out keep their defaults. That is why a case that wants exact columns but has no
    // keys, such as dspSelFlagItens, still writes two empty lists before its true.
    const std::vector<CasoProvedor> casos{
        {"dspCategoria", e1, {"EMPRESA", "CATEGORIA"}, {"EMPRESA", "CATEGORIA"}},
        {"dspSubCategoria", e1, {"EMPRESA", "SUB_CATEGORIA", "INATIVO"}, {"EMPRESA", "SUB_CATEGORIA"}},
        {"dspUnidadeMedida", Json::object(), {"UNIDADE_MEDIDA"}, {"UNIDADE_MEDIDA"}},
        {"dspTipoPedido", Json::object(), {"TIPO"}, {"TIPO"}},
        {"dspConfImpressora", er, {"EMPRESA", "REVENDA", "CONFIGURACAO"}, {"EMPRESA", "REVENDA", "CONFIGURACAO"}},
        {"dspGrupoDesconto", e1, {"EMPRESA", "GRUPO_DESCONTO"}, {"EMPRESA", "GRUPO_DESCONTO"}},
        {"dspGrupoDescontoUF",
         {{"Empresa", 1}, {"Grupo", "A"}},
         {"EMPRESA", "GRUPO_DESCONTO", "UF"},
         {"EMPRESA", "GRUPO_DESCONTO", "UF"}},
        {"dspGrupo", e1, {"MARCA", "GRUPO"}, {"MARCA", "GRUPO"}},
        {"dspGrupoCumpas", e1, {"MARCA", "GRUPO"}, {"MARCA", "GRUPO"}},
        {"dspGrpItem", {{"Empresa", 1}, {"Marca", "1"}}, {"MARCA", "GRUPO"}, {"MARCA", "GRUPO"}},
        {"dspSubGrpItem", {{"EMPRESA", 1}}, {"SUB_GRUPO"}, {"SUB_GRUPO"}},
        {"dspIndiceFinanceiro", e1, {"EMPRESA", "INDICE"}, {"EMPRESA", "INDICE"}},
        {"dspParametros", er, {"EMPRESA", "REVENDA"}, {"EMPRESA", "REVENDA"}},
        {"dspLocalAtendimento", er, {"EMPRESA", "REVENDA", "LOCAL"}, {"EMPRESA", "REVENDA", "LOCAL"}},
        {"dspItemEstoque", e1, {"EMPRESA", "ITEM_ESTOQUE", "DES_ITEM_ESTOQUE"}, item},
        {"dspSelecionado", e1, {"EMPRESA", "ITEM_ESTOQUE"}, item},
        {"dspItemEstoqueCursor", e1, {"EMPRESA", "ITEM_ESTOQUE"}, item},
        {"dspItemSelec", e1, {"EMPRESA", "ITEM_ESTOQUE"}, item},
        {"dspIESelecionado", {{"Empresa", 1}, {"ItemEstoque", 1}}, {"EMPRESA", "ITEM_ESTOQUE"}, item},
        // The company is not read: its key mark is skipped.
        {"dspIEConAnterior",
         {{"Empresa", 1}, {"Item_Estoque_Anterior", 1}},
         {"ITEM_ESTOQUE", "DES_ITEM_ESTOQUE", "ITEM_EDICAO"},
         {"ITEM_ESTOQUE"},
         {},
         true},
        {"dspIEConSubstituto",
         {{"Empresa", 1}, {"Item_Estoque_Substituto", 1}},
         {"ITEM_ESTOQUE", "ITEM_EDICAO", "DES_ITEM_ESTOQUE"},
         {"ITEM_ESTOQUE"},
         {},
         true},
        {"dspItemRevenda", {{"Empresa", 1}, {"Revenda", 1}, {"Item_Estoque", 1}}, itemRev, itemRev},
        {"dspIERSelecionado", {{"Empresa", 1}, {"Revenda", 1}, {"ItemEstoque", 1}}, itemRev, itemRev},
        {"dspItemSubstituido",
         {{"Empresa", 1}, {"Item_Estoque", 1}, {"Item_Estoque_Ant", 2}},
         {"EMPRESA", "ITEM_ESTOQUE", "DTA_ALTERACAO"},
         {"EMPRESA", "ITEM_ESTOQUE", "DTA_ALTERACAO"}},
        {"dspPrecoMinimo", er, precoMin, precoMin},
        {"dspPrecoMinimoUF",
         {{"Empresa", 1},
          {"Revenda", 1},
          {"Departamento", 1},
          {"Grupo_Desconto", "A"},
          {"Class_ABC", "A"},
          {"Class_XYZ", "1"}},
         precoMinUF,
         precoMinUF},
        {"dspKit", Json::object(), {"EMPRESA", "KIT"}, {"EMPRESA", "KIT"}},
        {"dspPecasKit",
         {{"Empresa", 1}, {"Kit", 1}},
         {"KIT", "EMPRESA", "ITEM_ESTOQUE", "QUANTIDADE", "VAL_UNITARIO", "COEFICIENTE"},
         kit,
         {},
         true},
        {"dspItemKit", {{"Empresa", 1}, {"Item_Estoque", 1}}, {"KIT"}, {"KIT"}},
        {"dspInserePecaKit",
         {{"Empresa", 1}, {"Kit", 1}},
         {"KIT", "EMPRESA", "ITEM_ESTOQUE", "QUANTIDADE", "ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE"},
         kit,
         {"ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE"}},
        {"dspServicosKit", {{"Empresa", 1}, {"Kit", 1}}, {"EMPRESA", "KIT", "SERVICO"}, {"EMPRESA", "KIT", "SERVICO"}},
        {"dspInsereServicoKit",
         {{"Empresa", 1}, {"Kit", 1}},
         {"EMPRESA", "KIT", "SERVICO", "UNIDADE_TEMPO", "VAL_UNITARIO", "MAODEOBRA", "MODELO_SERVICO", "DES_RESUMIDA"},
         {"KIT", "EMPRESA", "SERVICO"},
         {"MAODEOBRA", "MODELO_SERVICO", "DES_RESUMIDA"}},
        {"dspModFrequencia", e1, {"EMPRESA", "MODELO"}, {"EMPRESA", "MODELO"}},
        {"dspModConsumo", e1, {"EMPRESA", "MODELO"}, {"EMPRESA", "MODELO"}},
        {"dspModReposicao",
         {{"Empresa", 1}, {"Revenda", 1}, {"Cabc", "A"}, {"Cxyz", "1"}},
         {"EMPRESA", "REVENDA", "CLASS_ABC", "CLASS_XYZ"},
         {"EMPRESA", "REVENDA", "CLASS_ABC", "CLASS_XYZ"}},
        {"dspDemanda",
         {{"Empresa", 1}, {"Revenda", 1}, {"ItemEstoque", 1}, {"Ano", 2024}, {"Mes", 1}},
         {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ANO", "MES"},
         {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ANO", "MES"}},
        {"dspPreOC", Json::object(), {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ITEM_ESTOQUE_PUB"}, itemRev},
        {"dspPrevisaoEntregaPedido",
         {{"Empresa", 1}, {"REVENDA", 1}},
         {"EMPRESA", "REVENDA", "CODIGO", "TIPO_PEDIDO", "DES_TIPO_PEDIDO"},
         {"EMPRESA", "REVENDA", "CODIGO", "TIPO_PEDIDO"},
         {"DES_TIPO_PEDIDO"}},
        {"dspClassFiscal",
         Json::object(),
         {"CLASSIFICACAO", "COD_SEGMENTO_NCM"},
         {"CLASSIFICACAO", "COD_SEGMENTO_NCM"}},
        {"dspStatusNBM", {{"Classificacao", 84212300}}, {"CLASSIFICACAO"}, {"CLASSIFICACAO"}},
        {"dspSegmento", Json::object(), {"SEGMENTO"}, {"SEGMENTO"}},
        {"dspLoteEconomico", e1, {"EMPRESA", "COD_LOTE"}, {"EMPRESA", "COD_LOTE"}},
        {"dspEmbalagem", e1, {"EMPRESA", "ID_EMBALAGEM"}, {"EMPRESA", "ID_EMBALAGEM"}},
        {"dspAredPrecoMarkUp", e1, {"EMPRESA", "COD_ARREDONDA_MARKUP"}, {"EMPRESA", "COD_ARREDONDA_MARKUP"}},
        {"dspReajusteMarkUp", e1, {"EMPRESA", "COD_REAJUSTE_MARKUP"}, {"EMPRESA", "COD_REAJUSTE_MARKUP"}},
        {"dspFornecedores",
         {{"Empresa", 1}, {"Item", 1}},
         {"EMPRESA", "FORNECEDOR", "ITEM_ESTOQUE", "ITEM_XML_FORNECEDOR", "NOME", "DES_ITEM_ESTOQUE"},
         {"EMPRESA", "FORNECEDOR", "ITEM_ESTOQUE"},
         {"NOME", "DES_ITEM_ESTOQUE"},
         true},
        {"dspreconhist", nf, nove, nove},
        {"dsparmazemhist", nf, nove, nove},
        // Read-only providers.
        {"dspItemAlternativo",
         {{"Empresa", 1}, {"Item_Estoque", 1}},
         {"ITEM_ESTOQUE_REFERENCIADO", "ITEM_EDICAO", "ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE", "PRECO_PUBLICO_ATUAL"}},
        {"dspItemAssociado",
         {{"Empresa", 1}, {"Item_Estoque", 1}},
         {"ITEM_ESTOQUE_ASSOCIADO", "ITEM_EDICAO", "ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE", "PRECO_PUBLICO_ATUAL"}},
        {"dspPecasKitCon",
         {{"Empresa", 1}, {"Kit", 1}},
         {"ITEM_PUBLICO", "DES_ITEM_ESTOQUE", "ITEM_EDICAO", "PRECO_PUBLICO_ATUAL"}},
        {"dspServicosKitCon",
         {{"Empresa", 1}, {"Kit", 1}},
         {"SERVICO", "ANO_MODELO", "MAODEOBRA", "MODELO_SERVICO", "DETALHAMENTO_ENGENHARIA", "UNIDADE_TEMPO",
          "DES_RESUMIDA", "AUTORIZACAO", "DES_MODELO_SERVICO"}},
        {"dspItensRevenda",
         er,
         {"CLASS_ABC", "CLASS_XYZ", "DTA_PRIM_ENTRADA", "DEMANDA_BALCAO", "VAL_ESTOQUE", "QTD_CONTABIL", "MARCA",
          "GRUPO"}},
        {"dspModFreq", {{"Empresa", 1}, {"ItemEstoque", 1}}, modFreq},
        {"dspAux2Mensagem", e1, {"MARCA", "GRUPO"}},
        {"dspCorItemEstoque", Json::object(), {"ID"}},
        {"dspTamanhoItemEstoque", Json::object(), {"ID"}},
        {"dspFlagItemEstoque", Json::object(), {"ID", "NOME"}},
        {"dspTagItemEstoque", Json::object(), {"ID", "NOME"}},
        {"dspAgrupaItens", ER, {"EMPRESA", "REVENDA", "ID"}},
        {"dspSelAgrupaItens",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"AGRUPA", 1}},
         {"AGRUPO_ITEM", "ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE", "DESCR_LONGA"}},
        {"dspSelFlagItens", {{"FLAG", 1}}, {"EMPRESA", "REVENDA", "TIPO_COD", "CODIGO", "FLAG"}, {}, {}, true},
        {"dspSelTagItens", {{"TAG", 1}}, {"EMPRESA", "REVENDA", "TIPO_COD", "CODIGO", "TAG"}, {}, {}, true},
        {"dspSelItensFlags", {{"EMPRESA", 1}, {"REVENDA", 1}, {"TIPO", "I"}, {"CODIGO", 1}}, {"FLAG", "NOME"}},
        {"dspSelItensTags", {{"EMPRESA", 1}, {"REVENDA", 1}, {"TIPO", "I"}, {"CODIGO", 1}}, {"TAG", "NOME"}},
        {"dspIntegracoes", ER, {"EMPRESA", "REVENDA"}},
    };
    // One session opens all the providers in turn, so a provider that disturbed the module for the
    // next one would show up here too.
    auto c = Sessao();
    for (const CasoProvedor& caso : casos) {
        // Puts the provider's name into each failure message of this round; without it a failed
        // field check would not tell which of the many cases it belongs to.
        SCOPED_TRACE(caso.provider);
        DataPacket p;
        try {
            p = c->GetRecords(kPeca, caso.provider, caso.params);
        } catch (const std::exception& e) {
            // A provider that does not open is recorded as a failure and the loop goes on, so one
            // run reports each broken provider and not just the first.
            ADD_FAILURE() << e.what();
            continue;
        }
        // Comparing the complete list also catches a surplus column or a changed order. The lookup
        // by name below would accept both.
        if (caso.exatas) {
            EXPECT_EQ(Nomes(p), caso.colunas);
        }
        for (const auto& nome : caso.colunas) EXPECT_NE(Campo(p, nome), nullptr) << "sem a coluna " << nome;
        for (const auto& f : p.fields) {
            const bool chave = std::count(caso.chaves.begin(), caso.chaves.end(), f.name) > 0;
            const bool limpo = std::count(caso.semFlags.begin(), caso.semFlags.end(), f.name) > 0;
            // With neither keys nor unwritten fields in the case there is no expectation about
            // marks. Such a provider is judged by its columns alone, whatever flags its fields
            // carry.
            if (caso.chaves.empty() && caso.semFlags.empty()) continue;  // no key handler
            // Three outcomes, checked in this order: a field from a join has no mark at all, a key
            // has key, where and update, and any other field has exactly update. In
            // dspFornecedores, NOME must be bare, FORNECEDOR a key, and ITEM_XML_FORNECEDOR plain
            // update. A key or where mark on an ordinary field therefore fails.
            if (limpo)
                EXPECT_TRUE(f.flags.empty()) << f.name;
            else if (chave)
                EXPECT_TRUE(Tem(f, "key") && Tem(f, "where") && Tem(f, "update")) << f.name;
            else
                EXPECT_EQ(f.flags, std::vector<std::string>{"update"}) << f.name;
        }
    }
}

// The providers without a statement of their own run the client's.
TEST_F(PecaProvedoresTest, ProvedoresAuxiliaresExecutamOComandoDoCliente) {
    auto c = Sessao();
    // Each of these providers gets the same statement and has to deliver the same rows, which
    // shows that the statement comes from the client and that :Kit is filled from the parameters
    // sent with it.
    for (const char* aux : {"dspKitValorPecas", "dspKitValorServicos", "dspItemEstoqueG", "dspItemRevendaG",
                            "dspAuxMensagem", "dspTrNF01", "dspAuxPecas", "dspAuxGeraMarkUp", "dspAuxPecas1", "dspAAux",
                            "dspBAux", "dspAlteraItem", "dspClassifica", "dspEncerra", "dspFCI"}) {
        SCOPED_TRACE(aux);
        const DataPacket p = c->GetRecords(kPeca, aux, {{"Kit", 1}},
                                           "select ITEM_ESTOQUE from PEC_PECAS_KIT where KIT = :Kit order by 1");
        // Kit 1 holds items 1 and 3, so two rows are due, and the order by puts item 1 first. The
        // row count is asserted before a row is touched, because indexing an empty list would be
        // undefined.
        ASSERT_EQ(p.rows.size(), 2u);
        EXPECT_EQ(std::get<std::int64_t>(p.rows[0][0]), 1);
    }
    // A provider that takes no statement from the client refuses one.
    EXPECT_THROW(c->GetRecords(kPeca, "dspCategoria", {{"Empresa", 1}}, "select * from PEC_KIT"), ServerError);
}

// --- the rows each statement delivers --------------------------------------------

TEST_F(PecaProvedoresTest, FiltrosDosCadastros) {
    auto c = Sessao();
    // 'zzz' sorts after 'zz', so this row would be delivered if the provider had no upper limit.
    // It is what gives the check of the units further down its meaning.
    ASSERT_TRUE(RunDml(*c, "insert into PEC_UNIDADE_MEDIDA (UNIDADE_MEDIDA) values ('zzz')"));
    struct Caso {
        const char* provider;
        Json params;
        // Compared as a whole, so it fixes the number of rows and their order as well as the
        // values. Three times 1 for dspKit means three rows, each with 1 in its first column.
        std::vector<std::int64_t> esperado;  // first column of each row
    };
    const std::vector<Caso> casos{
        {"dspSubCategoria", {{"Empresa", 1}}, {1}},  // the inactive subcategory 2 is left out
        {"dspTipoPedido", Json::object(), {1, 2}},   // type 0 is left out
        {"dspKit", Json::object(), {1, 1, 1}},       // kit 0 is left out: kit 1 and the two automaker kits
        {"dspItemKit", {{"Empresa", 1}, {"Item_Estoque", 3}}, {1}},
        {"dspModFreq", {{"Empresa", 1}, {"ItemEstoque", 1}}, {1}},
        {"dspSelItensFlags", {{"EMPRESA", 1}, {"REVENDA", 1}, {"TIPO", "I"}, {"CODIGO", 1}}, {1}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.provider);
        const DataPacket p = c->GetRecords(kPeca, caso.provider, caso.params);
        std::vector<std::int64_t> lidos;
        // std::get throws if the first column arrives as null or as text, so the type of the
        // column is tested along with its value.
        for (const auto& row : p.rows) lidos.push_back(std::get<std::int64_t>(row[0]));
        EXPECT_EQ(lidos, caso.esperado);
    }
    // Units above 'zz' are not delivered.
    const DataPacket un = c->GetRecords(kPeca, "dspUnidadeMedida");
    // The packet hands text out as views. They are copied into strings here, so the comparison
    // does not depend on the packet's buffers.
    std::vector<std::string> unidades;
    for (const auto& row : un.rows) unidades.emplace_back(std::get<std::string_view>(row[0]));
    // The inserted 'zzz' has to be absent and the rest has to come in ascending order.
    EXPECT_EQ(unidades, (std::vector<std::string>{"L", "PC", "UN"}));
    // The order type's description.
    const DataPacket prev = c->GetRecords(kPeca, "dspPrevisaoEntregaPedido", {{"Empresa", 1}, {"REVENDA", 1}});
    // Rows are read by position, so the column's name is first turned into its index in the field
    // list. The index then holds for each row of the packet.
    std::size_t des = 0;
    while (prev.fields[des].name != "DES_TIPO_PEDIDO") ++des;
    std::vector<std::string> descricoes;
    for (const auto& row : prev.rows) descricoes.emplace_back(std::get<std::string_view>(row[des]));
    // Asserted, not just expected, because the next three checks index the rows directly.
    ASSERT_EQ(descricoes.size(), 3u);
    EXPECT_EQ(descricoes[0], "Normal");
    EXPECT_EQ(descricoes[1], "Emergência");
    // npos means that nothing but blanks was found. It accepts an empty text as well as one padded
    // with blanks, so the third row may carry its missing description in either form.
    EXPECT_EQ(descricoes[2].find_first_not_of(' '), std::string::npos) << descricoes[2];
}

// --- writes by key ------------------------------------------------------------------

TEST_F(PecaProvedoresTest, AlteracaoPorChaveMudaSoALinhaDaChave) {
    auto c = Sessao();
    // The original carries stale values of the other fields: the row is found
    // by its key alone.
    const Json r = Aplica(*c, "dspPrecoMinimoUF",
                          Json::array({{{"state", "modify"},
                                        {"original",
                                         {{"EMPRESA", 1},
                                          {"REVENDA", 1},
                                          {"DEPARTAMENTO", 1},
                                          {"GRUPO_DESCONTO", "A"},
                                          {"CLASS_ABC", "A"},
                                          {"CLASS_XYZ", "1"},
                                          {"UF", "SP"},
                                          {"PCT_IMPOSTOS", 99},
                                          {"MARGEM_CONTRIB", 77}}},
                                        {"values", {{"PCT_IMPOSTOS", 21.5}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    // Leaves CLASS_XYZ and UF open, so the same text can read the changed row and two neighbours
    // that differ from it in just one key column each.
    const std::string base =
        "select PCT_IMPOSTOS from PEC_PRCMINIMO_UF where EMPRESA = 1 and REVENDA = 1 and DEPARTAMENTO = 1"
        " and GRUPO_DESCONTO = 'A' and CLASS_ABC = 'A'";
    // Had the stale 99 and 77 been part of the search, no row would have matched and errorCount
    // would be 1. The neighbours keep 12 and 18: an update that forgot UF would have changed the
    // MG row, one that forgot CLASS_XYZ the row of class 2.
    EXPECT_DOUBLE_EQ(Numero(*c, base + " and CLASS_XYZ = '1' and UF = 'SP'"), 21.5);
    EXPECT_DOUBLE_EQ(Numero(*c, base + " and CLASS_XYZ = '1' and UF = 'MG'"), 12);
    EXPECT_DOUBLE_EQ(Numero(*c, base + " and CLASS_XYZ = '2' and UF = 'SP'"), 18);

    // The branch's stock row, by company, branch and item.
    const std::string outraRevenda =
        "select QTD_CONTABIL from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = 1";
    // Branch 1's quantity is read before the change to branch 2 and compared as text afterwards,
    // so the test needs no fixed number for the row that must stay as it was.
    const std::string antes = Valor(*c, outraRevenda);
    // Same item, branch 2. The QUANTIDADE of 999 in original is not the row's real value, and it
    // does not keep the row from being found.
    const Json r2 =
        Aplica(*c, "dspItemRevenda",
               Json::array({{{"state", "modify"},
                             {"original", {{"EMPRESA", 1}, {"REVENDA", 2}, {"ITEM_ESTOQUE", 1}, {"QUANTIDADE", 999}}},
                             {"values", {{"QTD_CONTABIL", 7}}}}}));
    ASSERT_EQ(r2["errorCount"], 0) << r2.dump();
    EXPECT_DOUBLE_EQ(Numero(*c,
                            "select QTD_CONTABIL from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 2"
                            " and ITEM_ESTOQUE = 1"),
                     7);
    EXPECT_EQ(Valor(*c, outraRevenda), antes);

    // A row that is not there is an error of that change.
    const Json r3 = Aplica(*c, "dspCategoria",
                           Json::array({{{"state", "modify"},
                                         {"original", {{"EMPRESA", 1}, {"CATEGORIA", 4711}}},
                                         {"values", {{"DES_CATEGORIA", "X"}}}}}));
    EXPECT_EQ(r3["errorCount"], 1) << r3.dump();
}

// A changed key column appears twice in the change: original holds the old value, which finds the
// row, and values holds the new one, which is written. Searching by the new value would look for
// item 2, which kit 1 does not have yet.
TEST_F(PecaProvedoresTest, ChaveAlteradaEncontraALinhaPelaChaveAntiga) {
    auto c = Sessao();
    // Item 3 of kit 1 becomes item 2.
    const Json r =
        Aplica(*c, "dspPecasKit",
               Json::array({{{"state", "modify"},
                             {"original", {{"KIT", 1}, {"EMPRESA", 1}, {"ITEM_ESTOQUE", 3}, {"QUANTIDADE", 4}}},
                             {"values", {{"ITEM_ESTOQUE", 2}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Valor(*c, "select count(*) from PEC_PECAS_KIT where KIT = 1 and ITEM_ESTOQUE = 3"), "0");
    // The quantity 4 has moved along with the row, and the kit still has two rows in the next
    // check: the row was changed in place, without a second one appearing.
    EXPECT_DOUBLE_EQ(Numero(*c, "select QUANTIDADE from PEC_PECAS_KIT where KIT = 1 and ITEM_ESTOQUE = 2"), 4);
    EXPECT_EQ(Valor(*c, "select count(*) from PEC_PECAS_KIT where KIT = 1"), "2");
    // Put it back for the other tests.
    const Json volta = Aplica(*c, "dspPecasKit",
                              Json::array({{{"state", "modify"},
                                            {"original", {{"KIT", 1}, {"EMPRESA", 1}, {"ITEM_ESTOQUE", 2}}},
                                            {"values", {{"ITEM_ESTOQUE", 3}}}}}));
    // Asserted because other tests count on item 3 being in kit 1: FiltrosDosCadastros, for one,
    // looks the kit up through that item.
    ASSERT_EQ(volta["errorCount"], 0) << volta.dump();
}

// --- fields that are never written back ---------------------------------------------

TEST_F(PecaProvedoresTest, CamposDeJuncaoNuncaSaoGravados) {
    auto c = Sessao();
    // The part's description comes from the item register: a changed value
    // of it reaches neither the kit nor the register.
    const Json r =
        Aplica(*c, "dspInserePecaKit",
               Json::array(
                   {{{"state", "modify"},
                     {"original", {{"KIT", 1}, {"EMPRESA", 1}, {"ITEM_ESTOQUE", 1}}},
                     {"values", {{"QUANTIDADE", 3}, {"DES_ITEM_ESTOQUE", "Outro nome"}, {"ITEM_ESTOQUE_PUB", "X"}}}}}));
    // No error is due: fields that are not written are left out of the update silently, and the
    // rest of the change goes through.
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    // The quantity sent in the same change does arrive, so the unchanged description below is not
    // simply the effect of a change that was dropped as a whole.
    EXPECT_DOUBLE_EQ(Numero(*c, "select QUANTIDADE from PEC_PECAS_KIT where KIT = 1 and ITEM_ESTOQUE = 1"), 3);
    EXPECT_EQ(Valor(*c, "select DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE = 1"),
              "Filtro de óleo");
}

// Two independent rules on one provider. First the client brings its own joined statement, and the
// changes still have to reach PEC_PRE_ORDEM_COMPRA. Then the purchase-order setting is switched
// on, which takes the replacement prices out of the written fields.
TEST_F(PecaProvedoresTest, PreOrdemCompraGravaNaSuaTabelaSemAMarcaDeSelecao) {
    auto c = Sessao();
    // A client statement whose first table is the item register: the changes
    // still go to the proposal table, and the selection mark is not written.
    const std::string comando =
        "select I.DES_ITEM_ESTOQUE, P.*, 'N' as SEL from PEC_ITEM_ESTOQUE I"
        " inner join PEC_PRE_ORDEM_COMPRA P on P.EMPRESA = I.EMPRESA and P.ITEM_ESTOQUE = I.ITEM_ESTOQUE"
        " order by P.ITEM_ESTOQUE_PUB";
    const DataPacket p = c->GetRecords(kPeca, "dspPreOC", Json::object(), comando);
    ASSERT_EQ(p.rows.size(), 2u);
    ASSERT_NE(Campo(p, "SEL"), nullptr);
    // SEL is a constant of the statement and not a column of the table. Writing it back would name
    // a column that does not exist there, so it must arrive without marks.
    EXPECT_TRUE(Campo(p, "SEL")->flags.empty());
    EXPECT_EQ(Campo(p, "PRECO_REPOSICAO")->flags, std::vector<std::string>{"update"});
    // Carries the selection mark together with a real price. The price has to be stored as 150
    // although SEL travels in the same change.
    const Json muda = Json::array({{{"state", "modify"},
                                    {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ITEM_ESTOQUE", 2}}},
                                    {"values", {{"SEL", "S"}, {"PRECO_REPOSICAO", 150}}}}});
    const Json r = Aplica(*c, "dspPreOC", muda);
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_DOUBLE_EQ(Numero(*c, "select PRECO_REPOSICAO from PEC_PRE_ORDEM_COMPRA where ITEM_ESTOQUE = 2"), 150);

    // A user who may see purchase-order costs does not write the replacement
    // prices back; the statement must carry them.
    c->Call("TAplicacaoServer", "SetVisualizarOrdemCompra", {true});
    const DataPacket p2 = c->GetRecords(kPeca, "dspPreOC");
    EXPECT_TRUE(Campo(p2, "PRECO_REPOSICAO")->flags.empty());
    EXPECT_TRUE(Campo(p2, "PRECO_REPOSICAO_QTD")->flags.empty());
    EXPECT_TRUE(Tem(*Campo(p2, "ITEM_ESTOQUE"), "key"));
    // Offers a price of 1 and a new public item code in one change. With the setting on, the price
    // must stay at the 150 stored above while the code is written, so the rule works field by
    // field and not on the whole change.
    const Json r2 = Aplica(*c, "dspPreOC",
                           Json::array({{{"state", "modify"},
                                         {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ITEM_ESTOQUE", 2}}},
                                         {"values", {{"PRECO_REPOSICAO", 1}, {"ITEM_ESTOQUE_PUB", "8200768913A"}}}}}));
    ASSERT_EQ(r2["errorCount"], 0) << r2.dump();
    EXPECT_DOUBLE_EQ(Numero(*c, "select PRECO_REPOSICAO from PEC_PRE_ORDEM_COMPRA where ITEM_ESTOQUE = 2"), 150);
    EXPECT_EQ(Valor(*c, "select ITEM_ESTOQUE_PUB from PEC_PRE_ORDEM_COMPRA where ITEM_ESTOQUE = 2"), "8200768913A");
    // With the setting on, a client statement without the replacement price columns is refused
    // when it is opened, instead of delivering a packet in which the marks could not be taken
    // away.
    EXPECT_THROW(c->GetRecords(kPeca, "dspPreOC", Json::object(),
                               "select EMPRESA, REVENDA, ITEM_ESTOQUE from PEC_PRE_ORDEM_COMPRA"),
                 ServerError);
    c->Call("TAplicacaoServer", "SetVisualizarOrdemCompra", {false});
}

// --- frame ---------------------------------------------------------------------------

TEST_F(PecaProvedoresTest, MensagemDaTransacaoEFechaSds) {
    auto c = Sessao();
    EXPECT_EQ(c->Call(kPeca, "getsPbMensagemTran").result, "");
    // The text is kept in the session's module between calls: the getter returns it in a later
    // call of the same session, while a second session opened after this still reads an empty one.
    c->Call(kPeca, "setsPbMensagemTran", {"Falha na nota 12"});
    EXPECT_EQ(c->Call(kPeca, "getsPbMensagemTran").result, "Falha na nota 12");
    // Another session has its own module.
    auto outra = Sessao();
    EXPECT_EQ(outra->Call(kPeca, "getsPbMensagemTran").result, "");
    // Two names the module knows are accepted without an exception. The unknown name after them
    // must answer with an error, so a misspelt name does not pass unnoticed.
    c->Call(kPeca, "FechaSds", {"sdsCategoria"});
    c->Call(kPeca, "FechaSds", {"sdsAuxA"});
    EXPECT_THROW(c->Call(kPeca, "FechaSds", {"sdsNaoExiste"}), ServerError);
}

}  // namespace
