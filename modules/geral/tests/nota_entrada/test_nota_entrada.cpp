// The consolidation of incoming invoices (TdmGeralServer.ValidaItensNotaEntrada),
// driven over loopback TCP as the desktop client drives it, on a fresh
// embedded demo database (schema/firebird/demo/modules/geral_nota_entrada.sql).
// The expected figures are worked out by hand in
// docs/incoming-invoice-consolidation.md.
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
using Json = nlohmann::json;

constexpr const char* kGeral = "TdmGeralServer";
constexpr const char* kConexao = "TdmConexaoServer";

// The switches of a call; those not named here are false or 0.
struct Opcoes {
    bool gravarDados = false;
    bool imprimeNota = false;
    bool estPecasST = false;
    bool ajustarDiferencas = true;
};

struct Resultado {
    bool ok = false;
    bool erro = false;
    std::vector<std::string> mensagens;
    Json nota;  // the header packet returned in poNota
};

class NotaEntradaTest : public dms::testing::ModuleSuite {
protected:
    // A session of company 1, branch 1 (SP), with the parts module when the
    // posting is to run.
    static std::unique_ptr<Client> Sessao(bool comPecas = true) {
        std::vector<Criadm> modulos{{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}};
        if (comPecas) modulos.push_back({"TdmPecaServer"});
        auto c = Session(modulos);
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUFRevenda", {"SP"});
        return c;
    }
    static double Num(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    static std::string Txt(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }

    static Json PacoteNota(int numero) {
        Json campos = Json::array();
        for (const char* n :
             {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"})
            campos.push_back({{"name", n}, {"type", "string"}});
        return {{"$packet", {{"fields", campos}, {"rows", Json::array({Json::array({1, 1, numero, "1", "NE1", 1})})}}}};
    }
    static Json PacoteVazio() { return {{"$packet", {{"fields", Json::array()}, {"rows", Json::array()}}}}; }

    static Resultado Consolida(Client& c, int numero, const Opcoes& o = {}, Json adicoes = PacoteVazio()) {
        Resultado r;
        Json params = Json::array({PacoteNota(numero),
                                   std::move(adicoes),
                                   o.gravarDados,
                                   o.imprimeNota,
                                   o.estPecasST,
                                   false,
                                   false,
                                   0,
                                   0.0,
                                   false,
                                   false,
                                   0.0,
                                   false,
                                   false,
                                   false,
                                   false,
                                   false,
                                   false,
                                   false,
                                   false,
                                   false,
                                   Json{{"$callback", "cbMensagem"}},
                                   false,
                                   o.ajustarDiferencas,
                                   0.0});
        auto resposta = c.Call(kGeral, "ValidaItensNotaEntrada", params, [&](const std::string&, const Json& v) {
            r.mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
            return Json(true);
        });
        r.ok = resposta.result.get<bool>();
        r.erro = resposta.params[20].get<bool>();
        r.nota = resposta.params[0];
        return r;
    }

    // What the invoice's rows hold, as one text to compare before and after.
    static std::string Retrato(Client& c, int numero) {
        return Txt(c, fmt::format("select STATUS || '|' || coalesce(TOT_NOTA_FISCAL, -1) || '|' || "
                                  "coalesce(TOT_CUSTO_MEDIO, -1) || '|' || coalesce(VAL_ICMS, -1) || '|' || "
                                  "coalesce(VAL_PIS, -1) || '|' || coalesce(VALDESCONTO, -1) from FAT_MOVIMENTO_CAPA "
                                  "where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = {}",
                                  numero)) +
               " / " +
               Txt(c, fmt::format("select list(L, ';') from (select ORDEM || '|' || coalesce(ITEM_ESTOQUE, 0) || "
                                  "'|' || coalesce(CALCULADO, '') || '|' || coalesce(VAL_ICMS, -1) || '|' || "
                                  "coalesce(BASE_ICMS, -1) || '|' || coalesce(VAL_PIS, -1) || '|' || "
                                  "coalesce(VAL_CUSTO_MEDIO, -1) || '|' || coalesce(CODTRIBUTACAO_ITEM, -1) as L "
                                  "from FAT_MOVIMENTO_ITEM where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL "
                                  "= {} order by ORDEM)",
                                  numero));
    }
    static double Item(Client& c, int numero, int ordem, const std::string& coluna) {
        return Num(c, fmt::format("select coalesce({}, 0) from FAT_MOVIMENTO_ITEM where EMPRESA = 1 and REVENDA = 1 "
                                  "and NUMERO_NOTA_FISCAL = {} and ORDEM = {}",
                                  coluna, numero, ordem));
    }
    static double Capa(Client& c, int numero, const std::string& coluna) {
        return Num(c, fmt::format("select coalesce({}, 0) from FAT_MOVIMENTO_CAPA where EMPRESA = 1 and REVENDA = 1 "
                                  "and NUMERO_NOTA_FISCAL = {}",
                                  coluna, numero));
    }
    static double Estoque(Client& c, int item, const std::string& coluna) {
        return Num(c, fmt::format("select coalesce({}, 0) from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 "
                                  "and ITEM_ESTOQUE = {}",
                                  coluna, item));
    }

    // A test invoice of transaction NE1 with its items (item, quantity,
    // value); the header's merchandise total is the items' sum.
    struct Linha {
        int item;
        double quantidade, valor;
    };
    static void Nota(Client& c, int numero, const std::vector<Linha>& linhas, const std::string& extraCol = "",
                     const std::string& extraVal = "") {
        double total = 0, quantidade = 0;
        for (const Linha& l : linhas) total += l.valor, quantidade += l.quantidade;
        Dml(c, fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                           "TIPO_TRANSACAO, CONTADOR, OPERACAO, FATOPERACAO, STATUS, UF_CLIENTE, TOT_MERCADORIA, "
                           "TOT_IPI, CALCULAR_IPI, TOT_QUANTIDADES{}) values (1, 1, {}, '1', 'NE1', 1, {}, {}, 'A', "
                           "'SP', {}, 0, 'N', {}{})",
                           extraCol, numero, numero, numero, total, quantidade, extraVal));
        int ordem = 0;
        for (const Linha& l : linhas)
            Dml(c, fmt::format("insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
                               "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, "
                               "VAL_TOTAL_NOTA_ITEM, CODFISCAL_OPERACAO, CODTRIBUTACAO_ITEM, INDTOT, CALCULADO) "
                               "values (1, 1, {}, '1', 'NE1', 1, {}, {}, {}, {}, 1102, 5100, 1, 'N')",
                               numero, ++ordem, l.item, l.quantidade, l.valor));
    }
};

// --- the demo invoices -----------------------------------------------------------

// 51001, bought inside the state, consolidated and posted: ICMS 18 % of each
// item, PIS 1.65 % and COFINS 7.6 % of its value, the cost net of PIS and
// COFINS; the header is marked consolidated and the parts enter the stock.
TEST_F(NotaEntradaTest, NotaEstadualConsolidadaEPostadaNoEstoque) {
    auto c = Sessao();
    // The invoice's factory title is already open in finance.
    Dml(*c,
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, OPERACAO, "
        "VAL_TITULO, SITUACAO_FAT_FABRICA) values (1, 1, 51001, 1, 0, 'DP', 'P', 51001, 1500.00, 'A')");
    const Resultado r = Consolida(*c, 51001, {.gravarDados = true});
    ASSERT_TRUE(r.ok) << ::testing::PrintToString(r.mensagens);
    EXPECT_FALSE(r.erro) << ::testing::PrintToString(r.mensagens);

    struct Esperado {
        int ordem;
        double baseICMS, icms, basePis, pis, baseCofins, cofins, custo;
    };
    const Esperado itens[] = {
        {1, 1000.00, 180.00, 1000.00, 16.50, 1000.00, 76.00, 907.50},
        {2, 500.00, 90.00, 500.00, 8.25, 500.00, 38.00, 453.75},
    };
    for (const Esperado& e : itens) {
        SCOPED_TRACE(e.ordem);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "BASE_ICMS"), e.baseICMS, 1e-6);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "ALIQUOTA_ICMS"), 18, 1e-6);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "VAL_ICMS"), e.icms, 1e-6);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "BASE_PIS"), e.basePis, 1e-6);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "VAL_PIS"), e.pis, 1e-6);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "BASE_COFINS"), e.baseCofins, 1e-6);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "VAL_COFINS"), e.cofins, 1e-6);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "VAL_CUSTO_MEDIO"), e.custo, 1e-6);
        EXPECT_NEAR(Item(*c, 51001, e.ordem, "VAL_CUSTO_MEDIO_SEM_ICMSRET"), e.custo, 1e-6);
    }
    EXPECT_NEAR(Capa(*c, 51001, "VAL_BASE_ICMS"), 1500.00, 1e-6);
    EXPECT_NEAR(Capa(*c, 51001, "VAL_ICMS"), 270.00, 1e-6);
    EXPECT_NEAR(Capa(*c, 51001, "VAL_PIS"), 24.75, 1e-6);
    EXPECT_NEAR(Capa(*c, 51001, "VAL_COFINS"), 114.00, 1e-6);
    EXPECT_NEAR(Capa(*c, 51001, "TOT_CUSTO_MEDIO"), 1361.25, 1e-6);
    EXPECT_NEAR(Capa(*c, 51001, "TOT_NOTA_FISCAL"), 1500.00, 1e-6);
    EXPECT_EQ(Txt(*c,
                  "select STATUS from FAT_MOVIMENTO_CAPA where EMPRESA = 1 and REVENDA = 1 and "
                  "NUMERO_NOTA_FISCAL = 51001"),
              "F");
    // Into stock at the consolidated cost.
    EXPECT_NEAR(Estoque(*c, 5101, "QTD_CONTABIL"), 10, 1e-6);
    EXPECT_NEAR(Estoque(*c, 5101, "VAL_ESTOQUE"), 907.50, 1e-6);
    EXPECT_NEAR(Estoque(*c, 5102, "QTD_CONTABIL"), 4, 1e-6);
    EXPECT_NEAR(Estoque(*c, 5102, "VAL_ESTOQUE"), 453.75, 1e-6);

    // The consolidated header comes back in poNota.
    ASSERT_TRUE(r.nota.contains("$packet")) << r.nota.dump();
    const Json& pacote = r.nota["$packet"];
    ASSERT_EQ(pacote["rows"].size(), 1u);
    std::size_t iTotal = pacote["fields"].size();
    for (std::size_t i = 0; i < pacote["fields"].size(); ++i)
        if (pacote["fields"][i]["name"] == "TOT_NOTA_FISCAL") iTotal = i;
    ASSERT_LT(iTotal, pacote["fields"].size());
    EXPECT_NEAR(pacote["rows"][0][iTotal].get<double>(), 1500.00, 1e-6);
}

// 51002, from another state under ICMS substitution, consolidated in print
// mode (GravarDados with ImprimeNota: nothing is posted): own ICMS 12 %, retained base with the
// 50 % margin, FCP 2 % of it, retained ICMS net of the FCP, and a cost that
// carries the retained ICMS.
TEST_F(NotaEntradaTest, NotaInterestadualComSubstituicaoEFCP) {
    auto c = Sessao();
    const Resultado r = Consolida(*c, 51002, {.gravarDados = true, .imprimeNota = true, .estPecasST = true});
    ASSERT_TRUE(r.ok) << ::testing::PrintToString(r.mensagens);
    EXPECT_FALSE(r.erro) << ::testing::PrintToString(r.mensagens);
    EXPECT_NEAR(Item(*c, 51002, 1, "BASE_ICMS"), 1000.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51002, 1, "VAL_ICMS"), 120.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51002, 1, "VAL_BASE_ICM_RETIDO"), 1500.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51002, 1, "VAL_ICMS_COMB_POBREZA"), 30.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51002, 1, "VAL_ICMS_RETIDO"), 240.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51002, 1, "VAL_PIS"), 16.50, 1e-6);
    EXPECT_NEAR(Item(*c, 51002, 1, "VAL_COFINS"), 76.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51002, 1, "VAL_CUSTO_MEDIO"), 1147.50, 1e-6);
    EXPECT_NEAR(Item(*c, 51002, 1, "VAL_CUSTO_MEDIO_SEM_ICMSRET"), 907.50, 1e-6);
    EXPECT_NEAR(Capa(*c, 51002, "VAL_BASE_ICM_RETIDO"), 1500.00, 1e-6);
    EXPECT_NEAR(Capa(*c, 51002, "VAL_ICMS_RETIDO"), 240.00, 1e-6);
    EXPECT_NEAR(Capa(*c, 51002, "TOT_NOTA_FISCAL"), 1240.00, 1e-6);
    // Not posted.
    EXPECT_EQ(Txt(*c,
                  "select STATUS from FAT_MOVIMENTO_CAPA where EMPRESA = 1 and REVENDA = 1 and "
                  "NUMERO_NOTA_FISCAL = 51002"),
              "A");
    EXPECT_NEAR(Estoque(*c, 5103, "QTD_CONTABIL"), 0, 1e-6);
}

// 51003, imported, with its import declaration's addition: import PIS 2.1 %
// and COFINS 9.65 % of the value, ICMS 18 % on the value grossed up by PIS
// and COFINS ("por dentro"); the declared PIS of the addition is 0.01 above
// the computed one: the client is asked, accepts, and the item of the
// addition takes the difference in its PIS and its cost.
TEST_F(NotaEntradaTest, NotaDeImportacaoComAdicaoDaDI) {
    auto c = Sessao();
    const Json adicoes = {{"$packet",
                           {{"fields", Json::array({{{"name", "NUMERO_ADICAO"}, {"type", "integer"}},
                                                    {{"name", "POSICAO_FISCAL"}, {"type", "string"}},
                                                    {{"name", "VAL_BASE_PIS_COFINS"}, {"type", "double"}},
                                                    {{"name", "VAL_PIS"}, {"type", "double"}},
                                                    {{"name", "VAL_COFINS"}, {"type", "double"}}})},
                            {"rows", Json::array({Json::array({1, "84821010", 2000.00, 42.01, 193.00})})}}}};
    const Resultado r = Consolida(*c, 51003, {}, adicoes);
    ASSERT_TRUE(r.ok) << ::testing::PrintToString(r.mensagens);
    EXPECT_FALSE(r.erro) << ::testing::PrintToString(r.mensagens);
    ASSERT_EQ(r.mensagens.size(), 1u) << ::testing::PrintToString(r.mensagens);
    EXPECT_EQ(r.mensagens[0].rfind("mtConfirmation#$#Valores de Base e/ou Valor do PIS/COFINS informados desta "
                                   "Adição [1] e deste NCM [84821010]",
                                   0),
              0u)
        << r.mensagens[0];
    EXPECT_NEAR(Item(*c, 51003, 1, "BASE_PIS"), 2000.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51003, 1, "VAL_PIS"), 42.01, 1e-6);
    EXPECT_NEAR(Item(*c, 51003, 1, "BASE_COFINS"), 2000.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51003, 1, "VAL_COFINS"), 193.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51003, 1, "BASE_ICMS"), 2725.61, 1e-6);
    EXPECT_NEAR(Item(*c, 51003, 1, "VAL_ICMS"), 490.61, 1e-6);
    EXPECT_NEAR(Item(*c, 51003, 1, "VAL_CUSTO_MEDIO"), 1999.99, 1e-6);
    EXPECT_NEAR(Capa(*c, 51003, "VAL_PIS"), 42.01, 1e-6);
    EXPECT_NEAR(Capa(*c, 51003, "VAL_ICMS"), 490.61, 1e-6);
    EXPECT_NEAR(Capa(*c, 51003, "TOT_NOTA_FISCAL"), 2235.01, 1e-6);
}

// --- header checks ---------------------------------------------------------------

TEST_F(NotaEntradaTest, VerificacoesDoCabecalhoRecusamAntesDosItens) {
    auto c = Sessao();
    struct Caso {
        int numero;
        const char* altera;
        const char* mensagem;
    };
    // Each invoice has an item that would itself be refused (zero quantity):
    // the header's message comes first and alone.
    const Caso casos[] = {
        {51101, "TOT_MERCADORIA = 0",
         "mtError#$#Não informado o valor total das mercadorias.\r\nConsolidação não será executada!"},
        {51102, "TOT_IPI = 0, CALCULAR_IPI = 'S'",
         "mtError#$#Solicitou cálculo do IPI mas não informou valor total do IPI."},
        {51103, "TOT_IPI = 0.01", "mtError#$#Informou valor total do IPI mas não solicitou cálculo do IPI."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.numero);
        Nota(*c, k.numero, {{5101, 0, 10.00}});
        Dml(*c, fmt::format("update FAT_MOVIMENTO_CAPA set {} where NUMERO_NOTA_FISCAL = {}", k.altera, k.numero));
        const Resultado r = Consolida(*c, k.numero);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.erro);
        EXPECT_EQ(r.mensagens, std::vector<std::string>{k.mensagem});
    }
    // In print mode the header is not checked: the item's own refusal comes.
    const Resultado r = Consolida(*c, 51101, {.imprimeNota = true});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagens,
              std::vector<std::string>{"mtError#$#[Erro 2435] Existem peças com Quantidade igual a zeros!"});
}

// --- refusals leave the invoice as it was -------------------------------------------

// Each invoice starts with an item given by a public code that the stock
// relation turns into the stock item (a row the first pass rewrites) and
// then carries the item that is refused. The refusal's message comes alone,
// pNotaEntradaErro is set, and every row is as before the call.
TEST_F(NotaEntradaTest, RecusaNaoDeixaNadaGravado) {
    auto c = Sessao();
    Dml(*c, "insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (1, 5190, 5101)");
    Dml(*c,
        "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values (1, 5199, "
        "'SR-5199', 'Peça sem relação')");
    Dml(*c, "update PEC_PARAMETRO set BLOQ_ITENS_INVENTARIADOS = 'S' where EMPRESA = 1 and REVENDA = 1");
    struct Caso {
        int numero;
        Linha recusado;
        const char* mensagem;
    };
    const Caso casos[] = {
        {51201, {5102, 0, 50.00}, "mtError#$#[Erro 2435] Existem peças com Quantidade igual a zeros!"},
        {51202, {5102, 1, 0}, "mtError#$#[Erro 2435] Existem peças com Valor igual a zeros!"},
        {51203, {5102, 0, 0}, "mtError#$#[Erro 2435] Existem peças com Quantidade e Valor igual a zeros!"},
        {51204,
         {5104, 1, 50.00},
         "mtError#$#O item [RT-5104] não pode ser movimentado, pois encontra-se em processo de Bloqueio para "
         "Entrada. \r\n\r\nConforme marcação do parâmetro em: [Peças - Cadastros - Itens - Aba Manutenção] o campo "
         "[Bloqueado para Entrada]"},
        {51205,
         {5105, 1, 50.00},
         "mtError#$#O item [VL-5105] não pode ser movimentado, pois encontra-se em processo de inventário no "
         "momento. \r\n\r\nConforme marcação do parâmetro em: [Peças - Parâmetros - Aba Peças] o campo [Bloquear a "
         "utilização de itens que estão com processo de inventário em andamento.]"},
        {51206,
         {5199, 1, 50.00},
         "mtError#$#O item [SR-5199] não possui relação com item de estoque. \r\n\r\nConsolidação não será "
         "executada!"},
        {51207,
         {5198, 1, 50.00},
         "mtError#$#O item [5198] não possui relação com item de estoque. \r\n\r\nConsolidação não será executada!"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.numero);
        Nota(*c, k.numero, {{5190, 2, 100.00}, k.recusado});
        const std::string antes = Retrato(*c, k.numero);
        const Resultado r = Consolida(*c, k.numero, {.gravarDados = true});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.erro);
        EXPECT_EQ(r.mensagens, std::vector<std::string>{k.mensagem});
        EXPECT_EQ(Retrato(*c, k.numero), antes);
        EXPECT_NEAR(Item(*c, k.numero, 1, "ITEM_ESTOQUE"), 5190, 1e-9);
    }
    // An inventory closed without adjustment does not block; nor does a
    // cancelled one ('X').
    Dml(*c, "update PEC_ITEM_INVENTARIO set SITUACAO = 'F', QTDE_AJUSTE = 0 where EMPRESA = 1 and ITEM_ESTOQUE = 5105");
    Nota(*c, 51208, {{5105, 1, 50.00}}, ", VAL_BASE_ICMS, VAL_ICMS, VAL_BASE_PIS, VAL_PIS, VAL_BASE_COFINS, VAL_COFINS",
         ", 50, 9, 50, 0.83, 50, 3.80");
    EXPECT_TRUE(Consolida(*c, 51208).ok);
    Dml(*c, "update PEC_PARAMETRO set BLOQ_ITENS_INVENTARIADOS = 'N' where EMPRESA = 1 and REVENDA = 1");
}

// Inside a transaction the client holds, a refusal undoes only the
// consolidation's own rows and leaves the client's transaction open; a
// consolidation that ran stays in the client's transaction, which decides.
TEST_F(NotaEntradaTest, DentroDaTransacaoDoCliente) {
    auto c = Sessao();
    Dml(*c, "insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (1, 5191, 5102)");
    Nota(*c, 51701, {{5191, 1, 100.00}, {5101, 0, 10.00}});
    Nota(*c, 51702, {{5191, 1, 100.00}},
         ", VAL_BASE_ICMS, VAL_ICMS, VAL_BASE_PIS, VAL_PIS, VAL_BASE_COFINS, VAL_COFINS",
         ", 100, 18, 100, 1.65, 100, 7.60");
    const std::string antes = Retrato(*c, 51702);
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    Dml(*c, "update FAT_MOVIMENTO_CAPA set VALDESCONTO = 0 where NUMERO_NOTA_FISCAL = 51701");

    const Resultado recusa = Consolida(*c, 51701);
    EXPECT_FALSE(recusa.ok);
    EXPECT_EQ(c->Call(kConexao, "EmTransacao").result, true);
    EXPECT_NEAR(Item(*c, 51701, 1, "ITEM_ESTOQUE"), 5191, 1e-9);
    EXPECT_NEAR(Capa(*c, 51701, "VALDESCONTO"), 0, 1e-9);  // the client's own change stays

    const Resultado ok = Consolida(*c, 51702);
    EXPECT_TRUE(ok.ok) << ::testing::PrintToString(ok.mensagens);
    EXPECT_EQ(c->Call(kConexao, "EmTransacao").result, true);
    EXPECT_NEAR(Item(*c, 51702, 1, "ITEM_ESTOQUE"), 5102, 1e-9);
    EXPECT_NEAR(Item(*c, 51702, 1, "VAL_CUSTO_MEDIO"), 90.75, 1e-6);
    ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
    EXPECT_EQ(Retrato(*c, 51702), antes);
}

// The PIS/COFINS reference of the item's NCM is looked up for the invoice's
// customer as he stands: the demo's 11- and 14-digit suppliers get their
// category's reference (PIS 2 %, COFINS 9.5 % on 80 % of the value) instead
// of the branch's 1.65 % / 7.6 % on the whole. Everything runs inside the
// client's transaction and is rolled back.
TEST_F(NotaEntradaTest, ReferenciaDePisCofinsDoNcmParaFornecedoresDeOnzeEQuatorzeDigitos) {
    auto c = Sessao();
    struct Caso {
        int numero;
        const char* cliente;
    };
    for (const Caso k : {Caso{51911, "12345678909"}, Caso{51912, "98765432000198"}}) {
        SCOPED_TRACE(k.cliente);
        const Json categoria = SqlText(*c, std::string("select coalesce(CATEGORIA, 0) from FAT_CLIENTE where "
                                                       "CLIENTE = ") +
                                               k.cliente);
        ASSERT_TRUE(categoria.is_string() && !categoria.get<std::string>().empty());
        ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
        Dml(*c, "insert into FAT_REF_NCM_COD_TRIB (EMPRESA, REVENDA, NCM_INICIAL, NCM_FINAL, TIPO_TRANSACAO, UF, "
                "CATEGORIA, COD_TRIBUTACAO_ORI, PCT_PIS, PCT_COFINS, PCT_BASE_PIS, PCT_BASE_COFINS) values (1, 1, "
                "84212300, 84212399, 'NE1', 'SP', " +
                    categoria.get<std::string>() + ", 5100, 2, 9.5, 80, 80)");
        Nota(*c, k.numero, {{5101, 1, 100.00}},
             ", CLIENTE, VAL_BASE_ICMS, VAL_ICMS, VAL_BASE_PIS, VAL_PIS, VAL_BASE_COFINS, VAL_COFINS",
             std::string(", ") + k.cliente + ", 100, 18, 80, 1.60, 80, 7.60");
        const Resultado r = Consolida(*c, k.numero);
        EXPECT_TRUE(r.ok) << ::testing::PrintToString(r.mensagens);
        EXPECT_NEAR(Item(*c, k.numero, 1, "BASE_PIS"), 80.00, 1e-6);
        EXPECT_NEAR(Item(*c, k.numero, 1, "VAL_PIS"), 1.60, 1e-6);
        EXPECT_NEAR(Item(*c, k.numero, 1, "BASE_COFINS"), 80.00, 1e-6);
        EXPECT_NEAR(Item(*c, k.numero, 1, "VAL_COFINS"), 7.60, 1e-6);
        ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
    }
}

// An item whose INDTOT is not 1 is consolidated but stays out of the
// merchandise total compared with the header.
TEST_F(NotaEntradaTest, ItemForaDoTotalNaoEntraNaSomaDasMercadorias) {
    auto c = Sessao();
    struct Caso {
        int numero;
        double totalMercadoria;
        bool ok;
    };
    const Caso casos[] = {{51801, 100.00, true}, {51802, 150.00, false}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.numero);
        Nota(*c, k.numero, {{5101, 1, 100.00}, {5102, 1, 50.00}},
             ", VAL_BASE_ICMS, VAL_ICMS, VAL_BASE_PIS, VAL_PIS, VAL_BASE_COFINS, VAL_COFINS",
             ", 150, 27, 150, 2.48, 150, 11.40");
        Dml(*c, fmt::format("update FAT_MOVIMENTO_CAPA set TOT_MERCADORIA = {} where NUMERO_NOTA_FISCAL = {}",
                            k.totalMercadoria, k.numero));
        Dml(*c, fmt::format("update FAT_MOVIMENTO_ITEM set INDTOT = 0 where NUMERO_NOTA_FISCAL = {} and ORDEM = 2",
                            k.numero));
        const Resultado r = Consolida(*c, k.numero);
        EXPECT_EQ(r.ok, k.ok) << ::testing::PrintToString(r.mensagens);
        if (k.ok) {
            EXPECT_EQ(Txt(*c, fmt::format("select CALCULADO from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = {} "
                                          "and ORDEM = 2",
                                          k.numero)),
                      "S");
        } else {
            EXPECT_EQ(r.mensagens, std::vector<std::string>{"mtError#$#Atenção! Total de Mercadorias Informado: "
                                                            "[150,00].\r\nTotal de Mercadorias Calculado: "
                                                            "[100,00].\r\nConsolidação não será executada!"});
        }
    }
}

// An item already consolidated ("F") refuses the whole invoice.
TEST_F(NotaEntradaTest, ItemJaConsolidadoRecusaANota) {
    auto c = Sessao();
    Nota(*c, 51301, {{5101, 1, 10.00}, {5102, 1, 10.00}});
    Dml(*c, "update FAT_MOVIMENTO_ITEM set CALCULADO = 'F' where NUMERO_NOTA_FISCAL = 51301 and ORDEM = 2");
    const std::string antes = Retrato(*c, 51301);
    const Resultado r = Consolida(*c, 51301);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.erro);
    EXPECT_EQ(r.mensagens, std::vector<std::string>{"mtError#$#Atenção! Nota já possui itens consolidados. A "
                                                    "totalização não será efetuada."});
    EXPECT_EQ(Retrato(*c, 51301), antes);
}

// --- a failed posting ----------------------------------------------------------------

// Without the parts module in the session the posting fails: the result is
// still true, pNotaEntradaErro is set, the consolidated rows stay written and
// the header keeps its status.
TEST_F(NotaEntradaTest, PostagemQueFalhaMantemAConsolidacao) {
    auto c = Sessao(false);
    Nota(*c, 51401, {{5101, 2, 200.00}},
         ", VAL_BASE_ICMS, VAL_ICMS, VAL_BASE_PIS, VAL_PIS, VAL_BASE_COFINS, VAL_COFINS",
         ", 200, 36, 200, 3.30, 200, 15.20");
    const double estoque = Estoque(*c, 5101, "QTD_CONTABIL");
    const Resultado r = Consolida(*c, 51401, {.gravarDados = true});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.erro);
    EXPECT_EQ(r.mensagens, std::vector<std::string>{"mtError#$#[Erro 2113] Erro na Chamada à Transaciona Nota."});
    EXPECT_EQ(Txt(*c, "select STATUS from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 51401"), "A");
    EXPECT_NEAR(Item(*c, 51401, 1, "VAL_ICMS"), 36.00, 1e-6);
    EXPECT_NEAR(Item(*c, 51401, 1, "VAL_CUSTO_MEDIO"), 181.50, 1e-6);  // 200 - 3.30 - 15.20
    EXPECT_NEAR(Estoque(*c, 5101, "QTD_CONTABIL"), estoque, 1e-6);
}

// The posting went into stock, then finance failed (the session has no
// finance module and no open factory title stands for the invoice): the
// posting is undone, the consolidation stays, the result is true.
TEST_F(NotaEntradaTest, FinanceiroQueFalhaDesfazSoAPostagem) {
    auto c = Sessao();
    Nota(*c, 51402, {{5102, 3, 300.00}},
         ", VAL_BASE_ICMS, VAL_ICMS, VAL_BASE_PIS, VAL_PIS, VAL_BASE_COFINS, VAL_COFINS",
         ", 300, 54, 300, 4.95, 300, 22.80");
    const double quantidade = Estoque(*c, 5102, "QTD_CONTABIL");
    const double valor = Estoque(*c, 5102, "VAL_ESTOQUE");
    const Resultado r = Consolida(*c, 51402, {.gravarDados = true});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.erro);
    EXPECT_EQ(r.mensagens, std::vector<std::string>{"mtError#$#[Erro 2114] Erro na Chamada à Integração Financeira."});
    EXPECT_EQ(Txt(*c, "select STATUS from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 51402"), "A");
    EXPECT_NEAR(Estoque(*c, 5102, "QTD_CONTABIL"), quantidade, 1e-6);
    EXPECT_NEAR(Estoque(*c, 5102, "VAL_ESTOQUE"), valor, 1e-6);
    EXPECT_NEAR(Item(*c, 51402, 1, "VAL_CUSTO_MEDIO"), 272.25, 1e-6);  // 300 - 4.95 - 22.80
    EXPECT_EQ(Txt(*c, "select CALCULADO from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 51402"), "S");
}

// A field-service return (the contact's attendance is of type "R") is
// settled by the workshop and never posted into parts stock; without the
// workshop module in the session the settlement fails.
TEST_F(NotaEntradaTest, RetornoDeAtendimentoDeCampoNaoEntraNoEstoque) {
    auto c = Sessao();
    Dml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, TIPO_ATENDIMENTO) values (1, 1, 951501, 'R')");
    Nota(*c, 51501, {{5101, 1, 100.00}},
         ", CONTATO, VAL_BASE_ICMS, VAL_ICMS, VAL_BASE_PIS, VAL_PIS, VAL_BASE_COFINS, VAL_COFINS",
         ", 951501, 100, 18, 100, 1.65, 100, 7.60");
    const double quantidade = Estoque(*c, 5101, "QTD_CONTABIL");
    const Resultado r = Consolida(*c, 51501, {.gravarDados = true});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.erro);
    EXPECT_EQ(r.mensagens, std::vector<std::string>{"mtError#$#[Erro 2113] Erro na Chamada à Transaciona Nota."});
    EXPECT_EQ(Txt(*c, "select STATUS from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 51501"), "A");
    EXPECT_NEAR(Estoque(*c, 5101, "QTD_CONTABIL"), quantidade, 1e-6);
}

// The whole posting: parts stock, then finance turns the invoice's term
// condition into a payable of the supplier; the invoice is consolidated.
TEST_F(NotaEntradaTest, PostagemComIntegracaoFinanceira) {
    auto c = Session({{kGeral, Json::array({""})},
                      {"TdmFuncoesGeraisServer", Json::array({""})},
                      {"TdmPecaServer"},
                      {"TdmIntegracaoContabilServer", Json::array({""})},
                      {"TdmIntegracaoFinanceiraServer", Json::array({"", false})}});
    c->Call("TAplicacaoServer", "SetEmpresa", {1});
    c->Call("TAplicacaoServer", "SetRevenda", {1});
    c->Call("TAplicacaoServer", "SetUFRevenda", {"SP"});
    Dml(*c,
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (951601, 'Distribuidora de Peças', 'J', "
        "'N')");
    Dml(*c,
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, DTA_BASE_PAGAMENTO) "
        "values (1, 9516, 'F', '30', 'E')");
    Dml(*c,
        "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 9516, 30, 100)");
    Nota(*c, 51601, {{5101, 1, 100.00}},
         ", CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, VAL_BASE_ICMS, VAL_ICMS, VAL_BASE_PIS, VAL_PIS, "
         "VAL_BASE_COFINS, VAL_COFINS",
         ", 951601, 10, CURRENT_DATE, CURRENT_DATE, 100, 18, 100, 1.65, 100, 7.60");
    Dml(*c,
        "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
        "values (1, 1, 51601, 9516, 1, 100)");
    const double quantidade = Estoque(*c, 5101, "QTD_CONTABIL");
    const Resultado r = Consolida(*c, 51601, {.gravarDados = true});
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.erro) << ::testing::PrintToString(r.mensagens);
    EXPECT_EQ(Txt(*c, "select STATUS from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 51601"), "F");
    EXPECT_NEAR(Estoque(*c, 5101, "QTD_CONTABIL"), quantidade + 1, 1e-6);
    EXPECT_NEAR(Num(*c,
                    "select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and CLIENTE = 951601 and "
                    "TIPO = 'CP' and PAGAR_RECEBER = 'P'"),
                1, 1e-9);
    EXPECT_NEAR(Num(*c, "select sum(VAL_TITULO) from FIN_TITULO where CLIENTE = 951601"), 100.00, 1e-6);
}

}  // namespace
