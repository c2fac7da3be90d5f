// The parts query modules as a desktop client uses them, on a fresh embedded
// demo database (company 1, branch 1): every provider with a statement of its
// own opens with the columns it names and marks its update keys; the filters,
// texts and percentages of the statements; fields that must never be written;
// and rows written by key, never beyond the key (the e-commerce order
// treatments in particular).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::DataPacket;
using dms::client::PacketField;
using dms::client::PacketValue;
using dms::client::ServerError;
using Json = nlohmann::json;

// Server class names of the four modules under test. Sessao opens its session with all four, and
// GetRecords, Call and Aplica take one of them to say which module answers. Some provider names
// exist in more than one module, for instance dspItemEstoque in kPeca2 and kInv, so a provider is
// identified by the pair and not by its name alone.
constexpr const char* kCT = "TdmPecasCTServer";
constexpr const char* kPeca2 = "TdmPeca2Server";
constexpr const char* kInv = "TdmInventarioServer";
constexpr const char* kCon = "TdmPecaConServer";

// Rows the tests read, added once to the suite's database.
const char* const kLinhas[] = {
    // Demand history of item 9901, out of order.
    "insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO, DEMANDAOFICINA,"
    " DEMANDATELEMARK, OCORRENCIAVENDAS) values (1, 1, 9901, 2024, 1, 4, 5, 6, 2)",
    "insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO, DEMANDAOFICINA,"
    " DEMANDATELEMARK, OCORRENCIAVENDAS) values (1, 1, 9901, 2023, 12, 1, 2, 3, 1)",
    "insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO, DEMANDAOFICINA,"
    " DEMANDATELEMARK, OCORRENCIAVENDAS) values (1, 1, 9901, 2024, 2, 0, 1, 0, 1)",
    "insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO, DEMANDAOFICINA,"
    " DEMANDATELEMARK, OCORRENCIAVENDAS) values (1, 2, 9901, 2024, 3, 7, 0, 0, 1)",
    // Order 9001 with the automaker's status codes of its lines; order 9002
    // fully received.
    "insert into PEC_PEDIDO (EMPRESA, REVENDA, PEDIDO, TIPO, PED_MONTADORA, PED_DSH, PED_OV)"
    " values (1, 1, 9001, 'N', 'PM-1', 'DSH-1', 'OV-1')",
    "insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, QTDE_BAIXADA, DTA_EMISSAO,"
    " VENDEDOR_SOLICITANTE, MOTIVO_NAO_CRIADO, STATUS_ITEM_OV, STATUS_ITEM_ORDER_RIM)"
    " values (1, 1, 9001, 1, 5, 5, '2024-01-10', 7, 10064, 'BO', 2)",
    "insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, QTDE_BAIXADA, DTA_EMISSAO,"
    " MOTIVO_NAO_CRIADO, STATUS_ITEM_OV, STATUS_ITEM_ORDER_RIM) values (1, 1, 9001, 2, 5, 2, '2024-01-12', 4711,"
    " 'ZZ', 9)",
    "insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, QTDE_BAIXADA, DTA_EMISSAO,"
    " MOTIVO_NAO_CRIADO) values (1, 1, 9001, 3, 1, 0, '2024-01-11', 2)",
    "insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, QTDE_BAIXADA, DTA_EMISSAO)"
    " values (1, 1, 9002, 2, 3, 3, '2024-01-05')",
    "insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, QTDE_BAIXADA, DTA_EMISSAO)"
    " values (1, 2, 9003, 2, 4, 1, '2023-12-01')",
    // Counter attendance 9001: a discounted line, one without quantity and one
    // without price.
    "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO,"
    " VAL_DESCONTO) values (1, 1, 9001, 1, 1, 2, 50, 10)",
    "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO,"
    " VAL_DESCONTO) values (1, 1, 9001, 2, 2, 0, 50, 5)",
    "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO,"
    " VAL_DESCONTO) values (1, 1, 9001, 3, 3, 1, 0, 5)",
    // Transaction types: active exit and entry types of subtype 'A', others
    // of other subtypes or inactive for queries, and a litigation type.
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO)"
    " values (1, 'QS1', 'Zeta saída', 'S', 'A')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO)"
    " values (1, 'QS2', 'Alfa saída', 'S', 'A')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO)"
    " values (1, 'QS3', 'Beta saída normal', 'S', 'N')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO,"
    " INATIVO_CONSULTAS) values (1, 'QE1', 'Entrada ativa', 'E', 'A', null)",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO,"
    " INATIVO_CONSULTAS) values (1, 'QE2', 'Entrada inativa', 'E', 'A', 'S')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO,"
    " INATIVO_CONSULTAS) values (1, 'QE3', 'Entrada não inativa', 'E', 'A', 'N')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO)"
    " values (1, 'QL1', 'Litígio', 'S', 'L')",
    // Departments: one of the parts counter ('B') and one that is not.
    "insert into GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO, DES_DEPARTAMENTO, IDENTIFICACAO, NOME)"
    " values (1, 1, 9001, 'Balcão', 'B', 'Balcão de peças')",
    "insert into GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO, DES_DEPARTAMENTO, IDENTIFICACAO, NOME)"
    " values (1, 1, 9002, 'Oficina', 'O', 'Oficina mecânica')",
    // Inventory: a counted row without difference, and a finished one of
    // another sequence with a surplus and no stock left.
    "insert into PEC_ITEM_INVENTARIO (EMPRESA, REVENDA, ITEM_ESTOQUE, SEQ_CONTAGEM, SITUACAO, QUANTIDADE,"
    " QTDE_AJUSTE) values (1, 1, 4101, 1, 'I', 5, 0)",
    "insert into PEC_ITEM_INVENTARIO (EMPRESA, REVENDA, ITEM_ESTOQUE, SEQ_CONTAGEM, SITUACAO, QUANTIDADE,"
    " QTDE_AJUSTE) values (1, 1, 4102, 3, 'F', 0, 2)",
    // A second e-commerce order treatment with the same company, branch and
    // item as the first.
    "insert into PEC_ECOMMERCE_ORDER_TREATMENT (ID_ORDER_TREATMENT, EMPRESA, REVENDA, ID_ECOMMERCE)"
    " values (2, 1, 1, 'LOJA-0002')",
    "insert into PEC_ECOM_ORDER_TREAT_ITEMS (ID_ORDER_TREATMENT, EMPRESA, REVENDA, ITEM_ESTOQUE) values (2, 1, 1, 1)",
    // A pending workshop part of item 1, and an item 1 of another company.
    "insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR) values (1, 1, 1, 9001, 1)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE)"
    " values (2, 1, 'E2-1', 'Item da empresa 2')",
};

// Fixture whose tests share one set of rows: Sessao inserts kLinhas once, and what a test writes
// stays there for the tests after it. A test that changes a value which another one reads has to
// put it back, as the demand test does with DEMANDABALCAO. New rows should use keys outside the
// expected lists of the existing tests, because several of them compare whole result lists.
class ConsultasTest : public dms::testing::ModuleSuite {
protected:
    // Gives each test its own client, opened on the four modules and set to company 1 and branch 1
    // before anything else runs. The first call also inserts kLinhas through that client, so a
    // test needs no particular predecessor: whichever runs first prepares the rows. The caller
    // owns the client, and it ends with the test.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{kCT}, {kPeca2}, {kInv}, {kCon}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // A function-local static lives as long as the process, so the flag is shared by the whole
        // suite and not reset for each test. Without it every later call would insert kLinhas
        // again, and rows would be refused as duplicates or counted twice, for example in the test
        // that expects exactly 4 demand rows.
        static bool preparado = false;
        if (!preparado) {
            // EXPECT and not ASSERT: a refused row is reported with its SQL and the remaining rows
            // are still inserted. The flag is set either way, so a failed row is not tried again;
            // the failure appears in the first test that ran, while later tests that need the row
            // fail on their own comparisons.
            for (const char* sql : kLinhas) EXPECT_TRUE(RunDml(*c, sql)) << sql;
            preparado = true;
        }
        return c;
    }
    // Position of a column in the packet, which is also its index in every row. The comparison is
    // exact, including case, and the first match wins. A missing column gives -1, so callers must
    // test the result before casting it to std::size_t, where -1 would become a huge index.
    static int Coluna(const DataPacket& p, const std::string& nome) {
        for (std::size_t i = 0; i < p.fields.size(); ++i)
            if (p.fields[i].name == nome) return static_cast<int>(i);
        return -1;
    }
    // Returns a pointer into the packet's own field list, or null when the column is missing. It
    // stays valid only while the packet lives and its fields are not changed, so keep the packet
    // in a named variable and do not pass the result of GetRecords directly if the pointer is used
    // later.
    static const PacketField* Campo(const DataPacket& p, const std::string& nome) {
        const int i = Coluna(p, nome);
        return i < 0 ? nullptr : &p.fields[static_cast<std::size_t>(i)];
    }
    // Looks for one flag by its exact text. The flags these tests ask about are "key", "where" and
    // "update"; other flags on the field do not affect the answer.
    static bool Tem(const PacketField& f, const std::string& flag) {
        return std::find(f.flags.begin(), f.flags.end(), flag) != f.flags.end();
    }
    // Turns a packet value into text whichever alternative it holds. Anything that is neither
    // text, integer nor double gives an empty string, so such a value cannot be told from an empty
    // text here. A double is written with six decimals: 40.0 becomes "40.000000", so an expected
    // "40" matches only a column that arrives as integer or text. Blanks at the end are kept;
    // Valores removes them.
    static std::string Texto(const PacketValue& v) {
        if (auto s = std::get_if<std::string_view>(&v)) return std::string(*s);
        if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
        if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
        return {};
    }
    // Reads a number whether the column arrives as integer, double or text, so tests of computed
    // columns do not depend on the type the server picks. Text that does not begin with a number,
    // an empty one included, makes std::stod throw and ends the test. A value of another kind
    // gives -999, which no expectation here uses and which therefore shows up as a mismatch.
    static double Numero(const PacketValue& v) {
        if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        if (auto d = std::get_if<double>(&v)) return *d;
        if (auto s = std::get_if<std::string_view>(&v)) return std::stod(std::string(*s));
        return -999;
    }
    // The values of one column, row by row, as text without trailing blanks.
    static std::vector<std::string> Valores(const DataPacket& p, const std::string& nome) {
        const int i = Coluna(p, nome);
        // A missing column is recorded as a failure, and the empty list returned below keeps the
        // test running without indexing a row at -1. The comparison in the caller then usually
        // fails too; this first message is the one that names the cause.
        EXPECT_GE(i, 0) << "sem a coluna " << nome;
        std::vector<std::string> v;
        if (i < 0) return v;
        for (const auto& row : p.rows) {
            std::string s = Texto(row[static_cast<std::size_t>(i)]);
            // Removes trailing blanks only. For "BO  " the last other character is at 1, so
            // everything from 2 on is erased. For a text of blanks, or an empty one,
            // find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is erased
            // and no special case is needed.
            s.erase(s.find_last_not_of(' ') + 1);
            v.push_back(s);
        }
        return v;
    }
    // Sends changes to a provider as a client's delta and returns the reply, whose errorCount the
    // tests check. Each change is an object with "state" ("modify" or "delete"), "original" with
    // the row's old values and, for a modify, "values" with the new ones. A change that is refused
    // comes back as a count in the reply, so a test that ignores the reply would miss it.
    static Json Aplica(Client& c, const std::string& cls, const std::string& provider, const Json& changes) {
        return c.Provider(cls, provider, "applyUpdates",
                          {{"delta", {{"fields", Json::array()}, {"changes", changes}}}, {"maxErrors", -1}});
    }
    // Reads a single value straight from the database with SQL, so a write is verified without
    // going through the provider that made it. A JSON string is taken as it is and anything else
    // is dumped: the number 40 gives "40", a null gives "null". Trailing blanks are removed in the
    // same way as in Valores, so fixed-width text compares cleanly.
    static std::string Valor(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        std::string s = v.is_string() ? v.get<std::string>() : v.dump();
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

// --- every provider with a statement of its own -----------------------------------

struct CasoProvedor {
    const char* modulo;
    const char* provider;
    // Parameters sent with the request; an empty object means none are sent. The members after
    // this one have defaults, so a case can stop as soon as the rest is standard. Initialization
    // goes by position, though: a case that sets comHandler must write out the three lists before
    // it, even when they are empty.
    Json params;
    // Checked for presence only. A statement may return more columns than are listed here, in any
    // order, without failing the case.
    std::vector<std::string> colunas = {};   // columns the statement gives
    // Says how a column must be marked if the packet has it, not that it must be there. To require
    // a key column as well, name it in colunas too; dspCotacaoItem, for instance, lists four keys
    // but asks only for ITEM_ESTOQUE and QUANTIDADE.
    std::vector<std::string> chaves = {};    // marked {update, where, key}
    std::vector<std::string> semFlags = {};  // never written back
    // When false, chaves and semFlags are not looked at: the case then only checks that no field
    // carries "key".
    bool comHandler = true;                  // keys marked after open
};

// Opens every provider of the table below with its own statement and compares columns and flags.
// The rows are never looked at, so a provider that finds nothing, such as one asked for a
// quotation that does not exist, passes as long as its fields arrive and are marked correctly.
TEST_F(ConsultasTest, ProvedoresAbremComAsColunasEChavesDoSeuComando) {
    const Json e1{{"Empresa", 1}};
    const Json er{{"Empresa", 1}, {"Revenda", 1}};
    // The item parameter is spelled Item_Estoque here and ItemEstoque in eri1, and the two sets
    // also ask for different items (9901 and 1). They are not interchangeable: a provider gets the
    // spelling its case names.
    const Json eri{{"Empresa", 1}, {"Revenda", 1}, {"Item_Estoque", 9901}};
    const Json eri1{{"Empresa", 1}, {"Revenda", 1}, {"ItemEstoque", 1}};
    const Json cot{{"Empresa", 1}, {"Revenda", 1}, {"Cotacao", 1}};
    const Json trib{{"Empresa", 1}, {"CodigoTributacao", 1}};
    // One set for both the note's header (dspMovCapa) and its lines (dspMovItem), whose expected
    // keys are nf and nfItem.
    const Json nota{{"Empresa", 1},     {"Revenda", 1},  {"TipoTransacao", "PV1"}, {"NumeroNota", 1},
                    {"SerieNota", "1"}, {"Contador", 1}, {"ItemEstoque", 1}};
    const std::vector<std::string> item{"EMPRESA", "ITEM_ESTOQUE"};
    const std::vector<std::string> itemRev{"EMPRESA", "REVENDA", "ITEM_ESTOQUE"};
    const std::vector<std::string> rev{"EMPRESA", "REVENDA"};
    const std::vector<std::string> demanda{"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ANO", "MES"};
    const std::vector<std::string> depto{"EMPRESA", "REVENDA", "DEPARTAMENTO"};
    const std::vector<std::string> nf{"EMPRESA",           "REVENDA",        "NUMERO_NOTA_FISCAL",
                                      "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"};
    // A line of a note is identified by the key of its note plus its order within it, so the list
    // is built from nf and cannot drift away from it.
    std::vector<std::string> nfItem = nf;
    nfItem.push_back("ORDEM");
    const std::vector<std::string> pedido{"EMPRESA", "REVENDA", "PEDIDO"};
    const std::vector<std::string> pedidoItem{"EMPRESA", "REVENDA", "PEDIDO", "ITEM_ESTOQUE"};
    const std::vector<std::string> codTrib{"EMPRESA", "CODIGO_TRIBUTACAO"};
    const std::vector<std::string> grupo{"MARCA", "GRUPO"};
    // DEMANDA is the sum of the three demand columns before it and not a column that can be
    // written, which is why each case using this list also names it in semFlags. The sums
    // themselves are checked in the demand test further down.
    const std::vector<std::string> demandaCols{
        "EMPRESA",        "REVENDA",         "ITEM_ESTOQUE",     "ANO",       "MES",       "DEMANDABALCAO",
        "DEMANDAOFICINA", "DEMANDATELEMARK", "OCORRENCIAVENDAS", "CLASS_ABC", "CLASS_XYZ", "DEMANDA"};
    // The DESC_ columns are texts built from the codes of an order line. Their wording for known,
    // unknown and missing codes is checked in TextosDosCodigosDaMontadora.
    const std::vector<std::string> statusPedido{"PEDIDO",
                                                "ITEM_PUBLICO",
                                                "EMPRESA_1",
                                                "DRT_MBB",
                                                "ITEM_DE_FABRICA",
                                                "MARCA",
                                                "GRUPO",
                                                "ITEM_EDICAO",
                                                "DES_ITEM_ESTOQUE",
                                                "NOME",
                                                "DESC_MOTIVO_NAO_CRIADO",
                                                "DESC_STATUS_ITEM_OV",
                                                "DESC_STATUS_ITEM_ORDER_RIM"};
    const std::vector<std::string> itensBalcao{"ATENDE_BALCAO",    "ORDEM",          "ITEM_ESTOQUE_PUB",
                                               "DES_ITEM_ESTOQUE", "GRUPO_DESCONTO", "PCT_DESC"};
    // Used together with itemRev as the keys: SEQ_CONTAGEM and SITUACAO are ordinary columns, so
    // they are expected to carry "update" alone. A count is found by company, branch and item,
    // whatever its sequence.
    const std::vector<std::string> inventario{"EMPRESA",      "REVENDA",  "ITEM_ESTOQUE",
                                              "SEQ_CONTAGEM", "SITUACAO", "QTDE_AJUSTE"};

    // One row for each provider: module, provider, parameters, required columns, key columns,
    // columns never written, and whether keys are marked. Take dspDemanda: ANO must carry "key",
    // "where" and "update"; DEMANDA must have no flags at all; DEMANDABALCAO, named in neither
    // list, must have exactly "update". A new column in a statement is therefore checked as a
    // plain updatable one until its case says otherwise.
    const std::vector<CasoProvedor> casos{
        // Parts consultation.
        {kCT, "dspIESubstituto", e1, {"EMPRESA", "ITEM_ESTOQUE", "DES_ITEM_ESTOQUE"}, item},
        {kCT, "dspIESubstituido", e1, {"EMPRESA", "ITEM_ESTOQUE"}, item},
        {kCT,
         "dspItemRelacao",
         Json::object(),
         {"EMPRESA", "ITEM_ESTOQUE", "ITEM_PUBLICO"},
         {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ITEM_PUBLICO"}},
        {kCT, "dspDemanda", eri, demandaCols, demanda, {"DEMANDA"}},
        {kCT, "dspPecaPedida", {{"Empresa", 1}, {"Item_Estoque", 2}}, pedidoItem, pedidoItem},
        {kCT, "dspPromocao", Json::object(), {"EMPRESA", "REVENDA", "PROMOCAO"}, {"EMPRESA", "REVENDA", "PROMOCAO"}},
        {kCT,
         "dspItensPromocao",
         {{"Empresa", 1}, {"Revenda", 1}, {"Promocao", 1}},
         {"EMPRESA", "REVENDA", "PROMOCAO", "ITEM_ESTOQUE", "DES_ITEM_ESTOQUE", "ITEM_ESTOQUE_PUB",
          "PRECO_PUBLICO_ATUAL", "CODIGO_TRIBUTACAO_S"},
         {},
         {},
         false},
        {kCT, "dspItensSel", Json::object(), itemRev, itemRev},
        {kCT,
         "dspItensPro",
         {{"Empresa", 1}, {"Revenda", 1}, {"Promocao", 1}},
         {"EMPRESA", "REVENDA", "PROMOCAO", "ITEM_ESTOQUE"},
         {"EMPRESA", "REVENDA", "PROMOCAO", "ITEM_ESTOQUE"}},
        {kCT,
         "dspPendentesCon",
         Json::object(),
         {"CONTATO", "ITEM_ESTOQUE", "DES_ITEM_ESTOQUE", "ITEM_ESTOQUE_PUB", "PRECO_PUBLICO_ATUAL"},
         {},
         {},
         false},
        {kCT,
         "dspAtendimento",
         {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 1}},
         {"CONTATO", "CLIENTE", "NOME", "NOMEUSU"},
         {},
         {},
         false},
        {kCT,
         "dspOCompra",
         {{"Empresa", 1}, {"Revenda", 1}, {"OrdemCompra", 1}},
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA"},
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA"}},
        {kCT,
         "dspOCItem",
         {{"Empresa", 1}, {"Revenda", 1}, {"OrdemCompra", 1}, {"ItemEstoque", 1}},
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA", "ITEM_ESTOQUE"},
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA", "ITEM_ESTOQUE"}},
        {kCT, "dspItemSelecSimOC", e1, item, {}, {}, false},
        {kCT, "dspDetPecaSimOC", eri, itemRev, {}, {}, false},
        {kCT,
         "dspFormaPagamento",
         {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 1}, {"Origem", "P"}},
         {"CONTATO", "ORIGEM", "CONDICAO"},
         {},
         {},
         false},
        {kCT, "dspModFrequenciaSimOC", e1, {"EMPRESA", "MODELO"}, {}, {}, false},
        {kCT, "dspParametrosSimOC", er, rev, {}, {}, false},
        {kCT,
         "dspCalendarioSimOC",
         {{"Empresa", 1}, {"Revenda", 1}, {"DataIni", "2024-01-01"}, {"DataFim", "2024-12-31"}},
         {"EMPRESA", "REVENDA", "DTA_CALENDARIO"},
         {},
         {},
         false},
        {kCT, "dspDemandaSimOC", eri, demandaCols, demanda, {"DEMANDA"}},
        {kCT,
         "dspModRepSimOC",
         {{"Empresa", 1}, {"Cabc", "A"}, {"Cxyz", "1"}},
         {"EMPRESA", "CLASS_ABC", "CLASS_XYZ"},
         {},
         {},
         false},
        {kCT, "dspDemandaGer", {{"Empresa", 1}, {"Item_Estoque", 9901}}, demandaCols, demanda, {"DEMANDA"}},
        // Parts lookups.
        {kPeca2,
         "dspIndisponibilidade",
         {{"Empresa", 1}, {"Revenda", 1}, {"Item_Fabrica", "X"}},
         {"EMPRESA", "REVENDA", "ITEM_FABRICA", "DTA_INDISPONIBILIDADE"},
         {"EMPRESA", "REVENDA", "ITEM_FABRICA", "DTA_INDISPONIBILIDADE"}},
        {kPeca2, "dspParametrosICE", er, rev, rev},
        {kPeca2, "dspItemEstoque", {{"Empresa", 1}, {"Item_Estoque_Pub", "7700500155"}}, item, item},
        {kPeca2,
         "dspImportacaoICE",
         {{"Empresa", 1}, {"Revenda", 1}, {"NroAtendimento", 9001}},
         {"ATENDE_BALCAO", "ITEM_ESTOQUE"},
         {},
         {},
         false},
        {kPeca2,
         "dspPendente",
         {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 9001}, {"Contador", 1}, {"ItemEstoque", 1}},
         {"EMPRESA", "REVENDA", "CONTATO", "ITEM_ESTOQUE", "CONTADOR"},
         {"EMPRESA", "REVENDA", "CONTATO", "ITEM_ESTOQUE", "CONTADOR"}},
        {kPeca2, "dspTransacaoSaida", Json::object(), {"TIPO_TRANSACAO", "DES_TIPO_TRANSACAO"}, {"TIPO_TRANSACAO"}},
        {kPeca2, "dspTransacaoEntrada", Json::object(), {"TIPO_TRANSACAO", "DES_TIPO_TRANSACAO"}, {"TIPO_TRANSACAO"}},
        {kPeca2, "dspDepartamento", {{"empresa", 1}, {"revenda", 1}}, depto, depto},
        {kPeca2, "dspTabelaPreco", e1, {"EMPRESA", "TABELA"}, {"EMPRESA", "TABELA"}},
        {kPeca2, "dspCheckList", e1, {"EMPRESA", "CHECKLIST"}, {"EMPRESA", "CHECKLIST"}},
        // Inventory.
        {kInv,
         "dspConItemInv",
         er,
         {"ITEM_ESTOQUE", "QTDE_AJUSTE", "DES_ITEM_ESTOQUE", "ITEM_ESTOQUE_PUB"},
         {},
         {},
         false},
        {kInv, "dspItensInv", eri1, inventario, itemRev},
        {kInv,
         "dspRelatorio",
         er,
         {"ITEM_ESTOQUE", "DES_ITEM_ESTOQUE", "ITEM_ESTOQUE_PUB", "GRUPO", "CATEGORIA", "ITEM_EDICAO",
          "BASE_ICMS_RETIDO", "LOCACAO_ZONA", "LOCACAO_RUA", "LOCACAO_ESTANTE", "LOCACAO_PRATELEIRA", "LOCACAO_NUMERO",
          "LOCACAO_ZONA_A", "LOCACAO_RUA_A", "LOCACAO_ESTANTE_A", "LOCACAO_PRATELEIRA_A", "LOCACAO_NUMERO_A"},
         {},
         {},
         false},
        {kInv, "dspInventario", eri1, inventario, itemRev},
        {kInv, "dspDigitacao", Json::object(), inventario, itemRev},
        {kInv, "dspConta", er, {"SEQ_CONTAGEM"}, {}, {}, false},
        {kInv,
         "dspCMedio",
         er,
         {"ITEM_ESTOQUE", "DES_ITEM_ESTOQUE", "ITEM_ESTOQUE_PUB", "CUS_ULT_ENTRADA"},
         {},
         {},
         false},
        {kInv, "dspACMedio", eri1, {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "CUSTO_MEDIO"}, itemRev},
        {kInv, "dspConGrupo", Json::object(), {"ITEM_ESTOQUE", "DES_ITEM_ESTOQUE", "SALDO"}, {}, {}, false},
        {kInv, "dspConCT", Json::object(), {"ITEM_ESTOQUE", "DES_ITEM_ESTOQUE", "SALDO"}, {}, {}, false},
        {kInv, "dspItensAMenor", er, inventario, itemRev},
        {kInv, "dspItensAMaior", er, inventario, itemRev},
        {kInv, "dspDeptos", er, depto, depto},
        {kInv, "dspTrEnt", Json::object(), {"TIPO_TRANSACAO"}, {"TIPO_TRANSACAO"}},
        {kInv, "dspTrSai", Json::object(), {"TIPO_TRANSACAO"}, {"TIPO_TRANSACAO"}},
        {kInv, "dspTpContato", e1, {"EMPRESA", "TIPO_CONTATO"}, {"EMPRESA", "TIPO_CONTATO"}},
        {kInv,
         "dspSTpContato",
         {{"Empresa", 1}, {"TipoContato", 1}},
         {"EMPRESA", "TIPO_CONTATO", "SUB_TIPO_CONTATO"},
         {"EMPRESA", "TIPO_CONTATO", "SUB_TIPO_CONTATO"}},
        {kInv, "dspFContato", e1, {"EMPRESA", "FORMA_CONTATO"}, {"EMPRESA", "FORMA_CONTATO"}},
        {kInv, "dspMotivos", Json::object(), {"FONTE"}, {"FONTE"}},
        {kInv, "dspOrigTrafego", e1, {"EMPRESA", "ORIGEM_TRAFEGO"}, {"EMPRESA", "ORIGEM_TRAFEGO"}},
        {kInv, "dspLivroInventario", Json::object(), {"EMPRESA"}, {}, {}, false},
        {kInv, "dspTransacoes", {{"Tipo", "E"}}, {"TIPO_TRANSACAO"}, {"TIPO_TRANSACAO"}},
        {kInv, "dspViaTransporte", Json::object(), {"VIA_TRANSPORTE"}, {"VIA_TRANSPORTE"}},
        {kInv, "dspDepartamentos", er, depto, depto},
        {kInv, "dspMovCapa", nota, nf, nf},
        {kInv, "dspMovItem", nota, nfItem, nfItem},
        {kInv, "dspItemRevenda", eri1, itemRev, itemRev},
        {kInv, "dspItemEstoque", {{"Empresa", 1}, {"ItemPublico", "7700500155"}}, item, item},
        {kInv, "dspInventarioPorGrupo", Json::object(), {"EMPRESA"}, {}, {}, false},
        {kInv, "dspItemEstoquePreco", Json::object(), item, item},
        {kInv, "dspConsulta", eri1, {"ITEM_ESTOQUE", "DES_ITEM_ESTOQUE", "ITEM_EDICAO"}, {}, {}, false},
        {kInv, "dspIEGM", Json::object(), item, {}, {}, false},
        {kInv, "dspTransacaoLitigio", {{"Tipo", "S"}}, {"TIPO_TRANSACAO"}, {"TIPO_TRANSACAO"}},
        // Purchasing.
        {kCon,
         "dspDetalhesPeca",
         {{"Empresa", 1}, {"Item_Estoque", 1}},
         {"ITEM_ESTOQUE", "PRECO_PUBLICO_ATUAL", "QTD_EMBALAGEM", "PESO_ITEM", "UNIDADE_MEDIDA", "PESO_EMBALAGEM",
          "SITUACAO", "REVENDA", "TIPO_REPOSICAO", "QTD_PENDENTE", "CLASS_CUSTO", "STATUS_ITEM", "DEMANDA_MEDIA",
          "DEMANDA_AJUSTADA", "QTD_CONTABIL", "QTD_FABRICACAO"},
         {},
         {},
         false},
        {kCon,
         "dspPedido",
         er,
         {"EMPRESA", "REVENDA", "PEDIDO", "TIPO", "PED_MONTADORA", "PED_DSH", "PED_OV"},
         pedido,
         {"PED_MONTADORA", "PED_DSH", "PED_OV"}},
        {kCon, "dspPecasPedidoCon", {{"Empresa", 1}, {"Revenda", 1}, {"Pedido", 9001}}, statusPedido, {}, {}, false},
        {kCon, "dspPecasPedido", {{"Empresa", 1}, {"Revenda", 1}, {"Pedido", 9001}}, pedidoItem, pedidoItem},
        {kCon,
         "dspCotacaoFornecedor",
         {{"Empresa", 1}, {"Revenda", 1}, {"Cotacao", 1}, {"Fornecedor", 201}},
         {"EMPRESA", "REVENDA", "COTACAO", "FORNECEDOR", "VAL_TOTAL"},
         {"EMPRESA", "REVENDA", "COTACAO", "FORNECEDOR"}},
        {kCon, "dspCotacao", cot, {"EMPRESA", "REVENDA", "COTACAO"}, {"EMPRESA", "REVENDA", "COTACAO"}},
        {kCon,
         "dspCotacaoItem",
         cot,
         {"ITEM_ESTOQUE", "QUANTIDADE"},
         {"EMPRESA", "REVENDA", "COTACAO", "ITEM_ESTOQUE"}},
        {kCon,
         "dspCotacaoForCon",
         cot,
         {"EMPRESA", "REVENDA", "COTACAO", "FORNECEDOR", "CONDICAO", "DTA_COTACAO", "VALIDADE", "VAL_TOTAL", "NOME"},
         {},
         {},
         false},
        {kCon,
         "dspCotacaoItemCon",
         cot,
         {"EMPRESA", "REVENDA", "COTACAO", "ITEM_ESTOQUE", "QUANTIDADE", "EMPRESA_1", "ITEM_PUBLICO",
          "DES_ITEM_ESTOQUE", "ITEM_EDICAO"},
         {},
         {},
         false},
        {kCon, "dspCotacaoCon", er, {"EMPRESA", "REVENDA", "COTACAO"}, {"EMPRESA", "REVENDA", "COTACAO"}},
        {kCon, "dspDemandaHistorica", eri, demanda, demanda},
        {kCon,
         "dspCategoriaCon",
         {{"Empresa", 1}, {"Categoria", 1}},
         {"EMPRESA", "CATEGORIA"},
         {"EMPRESA", "CATEGORIA"}},
        {kCon, "dspGrupoCon", {{"Empresa", 1}, {"Grupo", 10}}, grupo, grupo},
        {kCon, "dspDemandaSubstituto", eri, demanda, demanda},
        {kCon, "dspIRSubstitutoCon", {{"Empresa", 1}, {"Revenda", 1}, {"Item_Estoque", 1}}, itemRev, itemRev},
        {kCon, "dspIRSubstituidoCon", {{"Empresa", 1}, {"Revenda", 1}, {"Item_Estoque", 1}}, itemRev, itemRev},
        {kCon,
         "dspCategoriaSub",
         {{"Empresa", 1}, {"Categoria", 1}},
         {"EMPRESA", "CATEGORIA"},
         {"EMPRESA", "CATEGORIA"}},
        {kCon, "dspGrupoSub", {{"Empresa", 1}, {"Grupo", 10}}, grupo, grupo},
        {kCon,
         "dspDemandaCon",
         {{"Empresa", 1}, {"Revenda", 1}, {"Item_Estoque", 9901}, {"Ano", 2024}, {"Mes", 1}},
         demanda,
         demanda},
        {kCon,
         "dspConPrecoPeca",
         {{"Empresa", 1}, {"Item", 1}},
         {"EMPRESA", "ITEM_ESTOQUE", "ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE", "PRECO_PUBLICO_ATUAL", "PRECO_GARANTIA",
          "PRECO_CUSTO", "ACRESCIMO_DESCONTO"},
         item},
        {kCon, "dspParamGM", er, rev, rev},
        {kCon, "dspOCompra", er, {"EMPRESA", "REVENDA", "ORDEM_COMPRA"}, {"EMPRESA", "REVENDA", "ORDEM_COMPRA"}},
        {kCon,
         "dspPecaOC",
         {{"Empresa", 1}, {"Revenda", 1}, {"OrdemCompra", 1}},
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA", "ITEM_ESTOQUE"},
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA", "ITEM_ESTOQUE"}},
        {kCon,
         "dspItemPedido",
         {{"Empresa", 1}, {"Revenda", 1}, {"Pedido", 9001}, {"ItemEstoque", 1}},
         pedidoItem,
         pedidoItem},
        {kCon, "dspRomaneioCon", Json::object(), {"EMPRESA"}, {}, {}, false},
        {kCon, "dspRomaneioDet", Json::object(), {"EMPRESA"}, {}, {}, false},
        {kCon, "dspConAtendimento", Json::object(), {"EMPRESA", "REVENDA", "ATENDE_BALCAO"}, {}, {}, false},
        {kCon, "dspConItens", {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 9001}}, itensBalcao, {}, {}, false},
        {kCon, "dspPedidoN", er, pedido, pedido},
        {kCon,
         "dspPecasPedidoConN",
         {{"Empresa", 1}, {"Revenda", 1}, {"Pedido", 9001}},
         {"PEDIDO", "ITEM_ESTOQUE", "EMPRESA_1", "ITEM_PUBLICO", "ITEM_EDICAO", "DES_ITEM_ESTOQUE"},
         {},
         {},
         false},
        {kCon, "dspFornecFord", e1, {"EMPRESA", "COD_FORNECEDOR"}, {"EMPRESA", "COD_FORNECEDOR"}},
        {kCon, "dspLoteEcono", e1, {"EMPRESA", "COD_LOTE"}, {"EMPRESA", "COD_LOTE"}},
        {kCon,
         "dspContatoCondicoes",
         {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 1}},
         {"CONTATO", "CONDICAO", "DES_CONDICAO"},
         {},
         {},
         false},
        {kCon, "dspConItensCG", {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 9001}}, itensBalcao, {}, {}, false},
        {kCon, "dspCodTributacaoConE", trib, codTrib, codTrib},
        {kCon, "dspCodTributacaoSubE", trib, codTrib, codTrib},
        {kCon, "dspCodTributacaoConS", trib, codTrib, codTrib},
        {kCon, "dspCodTributacaoSubS", trib, codTrib, codTrib},
        {kCon, "dsPParamKIA", er, rev, rev},
        {kCon, "dspparametroAgrale", er, rev, rev},
        {kCon,
         "dspCotacaoServico",
         cot,
         {"EMPRESA", "REVENDA", "COTACAO", "SEQUENCIA"},
         {"EMPRESA", "REVENDA", "COTACAO", "SEQUENCIA"}},
        {kCon,
         "dspCotacaoServicoCon",
         cot,
         {"EMPRESA", "REVENDA", "COTACAO", "SEQUENCIA", "QUANTIDADE", "DES_SERVICO"},
         {},
         {},
         false},
        {kCon,
         "dspModReposicaoMarca",
         {{"Empresa", 1}, {"Revenda", 1}, {"Marca", "1"}, {"Grupo", 10}, {"Cabc", "A"}, {"Cxyz", "1"}},
         {"EMPRESA", "REVENDA", "MARCA", "GRUPO", "CLASS_ABC", "CLASS_XYZ"},
         {"EMPRESA", "REVENDA", "MARCA", "GRUPO", "CLASS_ABC", "CLASS_XYZ"}},
        {kCon,
         "dspOrderTreatment",
         {{"Empresa", 1}, {"Revenda", 1}, {"IdEcommerce", "LOJA-0001"}},
         {"ID_ORDER_TREATMENT", "EMPRESA", "REVENDA", "ID_ECOMMERCE"},
         {},
         {},
         false},
        {kCon,
         "dspOrderTreatmentItems",
         {{"IdOrderTreatment", 1}},
         {"ID_ORDER_TREATMENT", "EMPRESA", "REVENDA", "ITEM_ESTOQUE"},
         {"ID_ORDER_TREATMENT", "EMPRESA", "REVENDA", "ITEM_ESTOQUE"}},
    };
    // One client serves all the cases, one after the other, so the providers are also opened side
    // by side in a single session, as a desktop client would have them.
    auto c = Sessao();
    for (const CasoProvedor& caso : casos) {
        SCOPED_TRACE(std::string(caso.modulo) + "." + caso.provider);
        DataPacket p;
        // An exception from one provider is turned into a failure with its message, and the loop
        // goes on. Without the catch the first provider that cannot open would end the test and
        // hide the state of the others. The trace above adds module and provider to every message.
        try {
            p = c->GetRecords(caso.modulo, caso.provider, caso.params);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        for (const auto& nome : caso.colunas) EXPECT_NE(Campo(p, nome), nullptr) << "sem a coluna " << nome;
        // Walks the columns that arrived, not those expected, so that an unexpected key or flag is
        // caught on any column. The reverse does not hold: a name in chaves that the packet lacks
        // is not noticed here.
        for (const auto& f : p.fields) {
            const bool chave = std::count(caso.chaves.begin(), caso.chaves.end(), f.name) > 0;
            const bool limpo = std::count(caso.semFlags.begin(), caso.semFlags.end(), f.name) > 0;
            // The order of the branches matters. Without a handler the lists have no meaning, so
            // that case comes first. A column in semFlags must have no flags even if it were also
            // listed as a key. Keys are tested for the three flags and may have others, while a
            // remaining column must have "update" and nothing else: a stray "where" on it would
            // make updates depend on a value that may have changed since it was read.
            if (!caso.comHandler)
                EXPECT_FALSE(Tem(f, "key")) << f.name;  // the framework's default flags
            else if (limpo)
                EXPECT_TRUE(f.flags.empty()) << f.name;
            else if (chave)
                EXPECT_TRUE(Tem(f, "key") && Tem(f, "where") && Tem(f, "update")) << f.name;
            else
                EXPECT_EQ(f.flags, std::vector<std::string>{"update"}) << f.name;
        }
    }
}

// The providers without a statement of their own run the client's; those
// that take none refuse one.
TEST_F(ConsultasTest, ComandoDoClienteSoOndeOProvedorAceita) {
    struct Aux {
        const char* modulo;
        std::vector<const char*> provedores;
    };
    // Providers that run a statement sent by the client. Some of them, such as dspIESubstituto,
    // dspItensSel, dspPendentesCon and dspRomaneioCon, also have a statement of their own and open
    // with it in the test above; for these the client's statement takes its place.
    const std::vector<Aux> aceitam{
        {kCT,
         {"dspSelKit",
          "dspSelPecaKit",
          "dspSelServicoKit",
          "dspMovimentacaoItem",
          "dspConVendaPerdida",
          "dspItemOs",
          "dspItemOrcado",
          "dspSaldoInicial",
          "dspComprometido",
          "dspItemTerceiro",
          "dspPrecoHistorico",
          "dspAssociados",
          "dspAux",
          "dspAuxScimOC",
          "dspItemPertenceTerceiro",
          "dspPecasPorArmazem",
          "dspMovimentacaoArmazem",
          "dspSaldoIniEncRecFut",
          "dspMovimEntregaFutura",
          "dspMovimSaidaFutura",
          "dspSaldoPorFCI",
          "dspConRequisicaoOS",
          "dspConTransito",
          "dspConDemanda",
          "dspReservaPreOS",
          "dspIESubstituto",
          "dspItensSel",
          "dspPendentesCon"}},
        {kPeca2,
         {"dspAuxB", "dspItemRevenda", "dspInicial", "dspSolicitada", "dspPecaBalcao", "dspPecaOST", "dspPecaOSR",
          "dspMovimento", "dspAux"}},
        {kInv, {"dspLivroInventario", "dspInventarioPorGrupo", "dspAlteracaoContagem", "dspConGrupo", "dspConCT"}},
        {kCon, {"dspAux", "dspPromocao", "dspRomaneioCon", "dspRomaneioDet", "dspConAtendimento"}},
    };
    auto c = Sessao();
    for (const Aux& a : aceitam) {
        for (const char* provider : a.provedores) {
            SCOPED_TRACE(std::string(a.modulo) + "." + provider);
            // The same statement goes to every provider and reads a table that has nothing to do
            // with most of them, so a result of exactly the three lines of attendance 9001 shows
            // that the client's text was run. It also shows that :Contato was bound from the
            // parameters sent along: the statement has no other way to find the attendance.
            const DataPacket p =
                c->GetRecords(a.modulo, provider, {{"Contato", 9001}},
                              "select ORDEM from PEC_PECA_BALCAO where ATENDE_BALCAO = :Contato order by ORDEM");
            EXPECT_EQ(Valores(p, "ORDEM"), (std::vector<std::string>{"1", "2", "3"}));
        }
    }
    // Providers that must refuse a client statement. Each of them opens with its own in the table
    // test above, so a change that makes one accept foreign SQL is caught here.
    const std::vector<std::pair<const char*, const char*>> recusam{
        {kCT, "dspItensPromocao"}, {kCT, "dspAtendimento"}, {kCT, "dspOCompra"},  {kPeca2, "dspIndisponibilidade"},
        {kPeca2, "dspCheckList"},  {kInv, "dspConta"},      {kInv, "dspMovCapa"}, {kCon, "dspCategoriaCon"},
        {kCon, "dspOCompra"},      {kCon, "dspFornecFord"}, {kCon, "dsPParamKIA"}};
    for (const auto& [modulo, provider] : recusam) {
        SCOPED_TRACE(std::string(modulo) + "." + provider);
        // The statement itself is ordinary SQL on one table. It must end in a ServerError; quietly
        // opening the provider's own statement instead would fail the test as well.
        EXPECT_THROW(c->GetRecords(modulo, provider, Json::object(), "select EMPRESA from GER_EMPRESA"), ServerError);
    }
}

// --- parts consultation ---------------------------------------------------------------

TEST_F(ConsultasTest, DemandaMaisRecentePrimeiroComASomaDasTresDemandas) {
    auto c = Sessao();
    const DataPacket p = c->GetRecords(kCT, "dspDemanda", {{"Empresa", 1}, {"Revenda", 1}, {"Item_Estoque", 9901}});
    // The rows went in as 1/2024, 12/2023, 2/2024, so this order has to come from the statement:
    // year descending, then month descending. December 2023 comes last although 12 is the largest
    // month, which would not be so if the month were sorted first.
    EXPECT_EQ(Valores(p, "ANO"), (std::vector<std::string>{"2024", "2024", "2023"}));
    EXPECT_EQ(Valores(p, "MES"), (std::vector<std::string>{"2", "1", "12"}));
    const int d = Coluna(p, "DEMANDA");
    ASSERT_GE(d, 0);
    std::vector<double> demandas;
    for (const auto& row : p.rows) demandas.push_back(Numero(row[static_cast<std::size_t>(d)]));
    // Sum of counter, workshop and telephone demand for each month: 0 + 1 + 0 = 1 for 2/2024, 4 +
    // 5 + 6 = 15 for 1/2024 and 1 + 2 + 3 = 6 for 12/2023. Numero is used because the type of a
    // computed column is not part of what is tested.
    EXPECT_EQ(demandas, (std::vector<double>{1, 15, 6}));
    // A calculated column must not be marked required, since it is no value that a client has to
    // supply when it sends a row.
    EXPECT_FALSE(p.fields[static_cast<std::size_t>(d)].required);

    // Over all branches: the row of branch 2 too.
    const DataPacket ger = c->GetRecords(kCT, "dspDemandaGer", {{"Empresa", 1}, {"Item_Estoque", 9901}});
    // No branch is sent, so the row of 3/2024 from branch 2 joins the three of branch 1 and comes
    // first as the latest month.
    EXPECT_EQ(Valores(ger, "MES"), (std::vector<std::string>{"3", "2", "1", "12"}));

    // A changed DEMANDA is not written; the other demands are, by key.
    const Json r = Aplica(*c, kCT, "dspDemanda",
                          Json::array({{{"state", "modify"},
                                        {"original",
                                         {{"EMPRESA", 1},
                                          {"REVENDA", 1},
                                          {"ITEM_ESTOQUE", 9901},
                                          {"ANO", 2024},
                                          {"MES", 1},
                                          {"DEMANDABALCAO", 99}}},
                                        {"values", {{"DEMANDA", 500}, {"DEMANDABALCAO", 40}}}}}));
    // The original values say DEMANDABALCAO was 99 while the table holds 4. The update still
    // succeeds, which shows that the row is found by its five keys and that other old values take
    // no part in the search.
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Valor(*c,
                    "select DEMANDABALCAO from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 1"
                    " and ITEM_ESTOQUE = 9901 and ANO = 2024 and MES = 1"),
              "40");
    // A change that holds nothing but DEMANDA leaves no column to write. It must count as done,
    // with no error, and the month's stored demands must still add up to 1.
    const Json so = Aplica(
        *c, kCT, "dspDemanda",
        Json::array({{{"state", "modify"},
                      {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ITEM_ESTOQUE", 9901}, {"ANO", 2024}, {"MES", 2}}},
                      {"values", {{"DEMANDA", 500}}}}}));
    EXPECT_EQ(so["errorCount"], 0) << so.dump();
    EXPECT_EQ(Valor(*c,
                    "select DEMANDABALCAO + DEMANDAOFICINA + DEMANDATELEMARK from PEC_DEMANDA_HISTORICA"
                    " where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = 9901 and ANO = 2024 and MES = 2"),
              "1");
    // Puts back the 4 that kLinhas gave this month. The row is shared by the suite, and with 40
    // left in place the sum expected above for 1/2024 would be 40 + 5 + 6 = 51 instead of 15.
    const Json volta = Aplica(
        *c, kCT, "dspDemanda",
        Json::array({{{"state", "modify"},
                      {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ITEM_ESTOQUE", 9901}, {"ANO", 2024}, {"MES", 1}}},
                      {"values", {{"DEMANDABALCAO", 4}}}}}));
    ASSERT_EQ(volta["errorCount"], 0) << volta.dump();
}

// The three demand providers mark DEMANDA and the five keys after opening, and a client statement
// that lacks one of these columns must fail at once instead of opening with incomplete marks. Each
// provider gets one complete statement and two with a single column missing.
TEST_F(ConsultasTest, DemandaDoClienteSemColunaObrigatoriaNaoAbre) {
    auto c = Sessao();
    // Complete as far as the names go: DEMANDA may be any expression with that alias, here just
    // the counter demand. With no filter on the branch it finds all 4 rows of item 9901, three in
    // branch 1 and one in branch 2.
    const std::string completo =
        "select EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO as DEMANDA from PEC_DEMANDA_HISTORICA"
        " where ITEM_ESTOQUE = 9901";
    for (const char* provider : {"dspDemanda", "dspDemandaSimOC", "dspDemandaGer"}) {
        SCOPED_TRACE(provider);
        EXPECT_EQ(c->GetRecords(kCT, provider, Json::object(), completo).rows.size(), 4u);
        // The five keys are there, DEMANDA is not.
        EXPECT_THROW(c->GetRecords(kCT, provider, Json::object(),
                                   "select EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES from PEC_DEMANDA_HISTORICA"),
                     ServerError);
        // DEMANDA is there as a constant, but the key MES is missing.
        EXPECT_THROW(
            c->GetRecords(kCT, provider, Json::object(),
                          "select EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, 0 as DEMANDA from PEC_DEMANDA_HISTORICA"),
            ServerError);
    }
    // The other handlers skip a key the client's statement leaves out.
    const DataPacket p =
        c->GetRecords(kCT, "dspItensSel", Json::object(), "select EMPRESA, ITEM_ESTOQUE from PEC_ITEM_REVENDA");
    // The statement leaves out REVENDA, one of the three keys of dspItensSel, and still opens. The
    // strict check is therefore particular to some providers, so do not carry it over to the
    // others when changing shared code.
    EXPECT_FALSE(p.rows.empty());
}

// Item 2 was ordered three times: 5 with 2 received in order 9001, 3 with 3 received in 9002, and
// 4 with 1 received in 9003. Lines with something still to come are listed, so 9002 drops out. No
// branch is sent, which is why 9003 of branch 2 appears among them.
TEST_F(ConsultasTest, PecaPedidaSoLinhasEmAbertoPorEmissao) {
    auto c = Sessao();
    const DataPacket p = c->GetRecords(kCT, "dspPecaPedida", {{"Empresa", 1}, {"Item_Estoque", 2}});
    std::vector<std::string> pedidos;
    // Keeps the orders that kLinhas added, recognised by the prefix "900", so that orders of the
    // demo data for the same item cannot disturb the comparison. rfind with position 0 tests the
    // beginning of the text only. The order of the rows is kept, because the sequence by issue
    // date (2023-12-01 before 2024-01-12) is part of the check.
    for (const auto& pedido : Valores(p, "PEDIDO"))
        if (pedido.rfind("900", 0) == 0) pedidos.push_back(pedido);
    // Order 9002 was fully received; 9003 (branch 2) is older than 9001.
    EXPECT_EQ(pedidos, (std::vector<std::string>{"9003", "9001"}));
}

// Item numbers repeat between companies, and kLinhas adds an item 1 to company 2 for this purpose.
// A join on the item number alone would return the pending part twice, the second time with the
// other company's description; the join has to include the company.
TEST_F(ConsultasTest, PecasPendentesTrazemOItemDaPropriaEmpresa) {
    auto c = Sessao();
    const DataPacket p = c->GetRecords(kCT, "dspPendentesCon");
    std::vector<std::string> descricoes;
    // Both lists come from the same packet and have one entry per row, so the same index in each
    // refers to the same row. The expected description belongs to item 1 in the demo data and not
    // to kLinhas.
    const auto contatos = Valores(p, "CONTATO");
    const auto des = Valores(p, "DES_ITEM_ESTOQUE");
    for (std::size_t i = 0; i < contatos.size(); ++i)
        if (contatos[i] == "9001") descricoes.push_back(des[i]);
    // Item 1 of company 2 does not join the pending row of company 1.
    EXPECT_EQ(descricoes, (std::vector<std::string>{"Filtro de óleo"}));
}

// Closing a known data set succeeds even though this test has opened none, so a client may close
// without keeping track. An unknown name is an error and not ignored, and the CriadmServer call
// after it shows that the session can still be used once the error has been returned.
TEST_F(ConsultasTest, FechaSdsFechaOConjuntoOuRecusaUmNomeDesconhecido) {
    auto c = Sessao();
    const std::vector<std::pair<const char*, const char*>> conjuntos{
        {kCT, "sdsDemanda"}, {kPeca2, "sdsAux"}, {kInv, "sdsConta"}, {kCon, "sdsOrderTreatmentItems"}};
    for (const auto& [modulo, sds] : conjuntos) {
        SCOPED_TRACE(modulo);
        EXPECT_NO_THROW(c->Call(modulo, "FechaSds", {sds}));
        EXPECT_THROW(c->Call(modulo, "FechaSds", {"sdsNaoExiste"}), ServerError);
        EXPECT_NO_THROW(c->Call(modulo, "CriadmServer", Json::array()));
    }
}

// --- parts lookups ------------------------------------------------------------------

TEST_F(ConsultasTest, TiposDeTransacaoAtivosPorDescricaoEDepartamentosDoBalcao) {
    auto c = Sessao();
    // Keeps the codes starting with "Q", which kLinhas uses for its own types, so the demo data
    // may hold other types. The order is left as the provider gave it, since the sort by
    // description is being tested.
    auto nossos = [](const std::vector<std::string>& codigos) {
        std::vector<std::string> v;
        for (const auto& s : codigos)
            if (s.rfind("Q", 0) == 0) v.push_back(s);
        return v;
    };
    const DataPacket saida = c->GetRecords(kPeca2, "dspTransacaoSaida");
    // "Alfa saída" comes before "Zeta saída", so QS2 precedes QS1 although its code is higher. QS3
    // (subtype 'N') and QL1 (subtype 'L') are exit types too, but are left out because of their
    // subtype.
    EXPECT_EQ(nossos(Valores(saida, "TIPO_TRANSACAO")), (std::vector<std::string>{"QS2", "QS1"}));
    for (const auto& tipo : Valores(saida, "TIPO")) EXPECT_EQ(tipo, "S");
    for (const auto& sub : Valores(saida, "SUBTIPO_TRANSACAO")) EXPECT_EQ(sub, "A");
    const auto descricoes = Valores(saida, "DES_TIPO_TRANSACAO");
    // Checks the order over the whole list, demo rows included. std::is_sorted compares the
    // strings byte by byte, so a demo description with an accented letter in a deciding position
    // could sort differently here than in the database.
    EXPECT_TRUE(std::is_sorted(descricoes.begin(), descricoes.end()));

    const DataPacket entrada = c->GetRecords(kPeca2, "dspTransacaoEntrada");
    // QE2 is listed although it is marked inactive for queries: this lookup does not filter on
    // INATIVO_CONSULTAS, while dspTransacoes in the inventory module does. The sequence again
    // follows the descriptions: "Entrada ativa", "Entrada inativa", "Entrada não inativa".
    EXPECT_EQ(nossos(Valores(entrada, "TIPO_TRANSACAO")), (std::vector<std::string>{"QE1", "QE2", "QE3"}));
    for (const auto& tipo : Valores(entrada, "TIPO")) EXPECT_EQ(tipo, "E");

    const DataPacket deptos = c->GetRecords(kPeca2, "dspDepartamento", {{"empresa", 1}, {"revenda", 1}});
    // Department 9001 has the identification 'B' of the parts counter, 9002 has 'O' and is left
    // out. The result is compared without a filter, so any other 'B' department added to company
    // 1, branch 1 would have to be listed here as well.
    EXPECT_EQ(Valores(deptos, "DEPARTAMENTO"), (std::vector<std::string>{"9001"}));
}

// --- inventory ----------------------------------------------------------------------

TEST_F(ConsultasTest, ContagensFaltasESobrasDoInventario) {
    auto c = Sessao();
    const Json er{{"Empresa", 1}, {"Revenda", 1}};
    // Sequence 1 once (three rows in counting); 2 is left out, 3 finished.
    EXPECT_EQ(Valores(c->GetRecords(kInv, "dspConta", er), "SEQ_CONTAGEM"), (std::vector<std::string>{"1"}));
    // Returns the items a provider finds for company 1 and branch 1, sorted as text, so these
    // checks say which items are found and nothing about their order.
    auto itens = [&](const char* provider) {
        auto v = Valores(c->GetRecords(kInv, provider, er), "ITEM_ESTOQUE");
        std::sort(v.begin(), v.end());
        return v;
    };
    // The sign of QTDE_AJUSTE decides the list. Items 1 and 2 come from the demo data. Of the rows
    // in kLinhas, 4101 has an adjustment of 0 and belongs to neither list, while 4102 has 2 and is
    // a surplus, even though its count is finished and of another sequence.
    EXPECT_EQ(itens("dspItensAMenor"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(itens("dspItensAMaior"), (std::vector<std::string>{"2", "4102"}));
    // Finished, no stock left and adjusted: the average-cost review.
    EXPECT_EQ(itens("dspCMedio"), (std::vector<std::string>{"4102"}));
}

TEST_F(ConsultasTest, TransacoesInativasParaConsultaFicamDeFora) {
    auto c = Sessao();
    // Sorts the codes after filtering, so unlike the lookup test above this one checks which types
    // are found and leaves their order open.
    auto nossos = [&](const char* provider, const char* tipo) {
        std::vector<std::string> v;
        for (const auto& s : Valores(c->GetRecords(kInv, provider, {{"Tipo", tipo}}), "TIPO_TRANSACAO"))
            if (s.rfind("Q", 0) == 0) v.push_back(s);
        std::sort(v.begin(), v.end());
        return v;
    };
    // QE1 has a null in INATIVO_CONSULTAS and QE3 an 'N'; both count as active, and the 'S' of QE2
    // alone excludes it. The null matters for anyone changing the filter: in SQL a plain
    // comparison with 'S' is neither true nor false for a null, so the row would be lost.
    EXPECT_EQ(nossos("dspTransacoes", "E"), (std::vector<std::string>{"QE1", "QE3"}));
    // QS1 and QS2 have subtype 'A'. The normal exit QS3 and the litigation type QL1 must not
    // appear here; QL1 has its own provider, checked next.
    EXPECT_EQ(nossos("dspTransacoes", "S"), (std::vector<std::string>{"QS1", "QS2"}));
    EXPECT_EQ(nossos("dspTransacaoLitigio", "S"), (std::vector<std::string>{"QL1"}));
}

TEST_F(ConsultasTest, ChavesObrigatoriasDoInventario) {
    auto c = Sessao();
    // ITEM_ESTOQUE is missing, one of the two keys this provider marks, so it must not open. The
    // entry of counts below is tolerant instead, because its form works with partial statements.
    EXPECT_THROW(c->GetRecords(kInv, "dspItemEstoquePreco", Json::object(),
                               "select EMPRESA, DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE"),
                 ServerError);
    // The counting entry skips the keys its statement leaves out.
    const DataPacket p = c->GetRecords(
        kInv, "dspDigitacao", Json::object(),
        "select ITEM_ESTOQUE, QUANTIDADE from PEC_ITEM_INVENTARIO where REVENDA = 1 and ITEM_ESTOQUE < 5000");
    // Items 4101 and 4102 from kLinhas and three counted items of the demo data. The statement
    // limits branch and item number itself, so a new inventory row in that range changes this
    // number.
    EXPECT_EQ(p.rows.size(), 5u);
    // Stops the test if the column is missing, because the next line dereferences the pointer.
    ASSERT_NE(Campo(p, "ITEM_ESTOQUE"), nullptr);
    // Skipping the absent keys must not lose the present one: ITEM_ESTOQUE is still marked,
    // although EMPRESA and REVENDA are not in the result.
    EXPECT_TRUE(Tem(*Campo(p, "ITEM_ESTOQUE"), "key"));
}

TEST_F(ConsultasTest, ContagemGravadaPorChave) {
    auto c = Sessao();
    // Makes sure the row to be changed exists, so that a failure further down concerns the update
    // and not the demo data.
    ASSERT_FALSE(c->GetRecords(kInv, "dspItensInv", {{"Empresa", 1}, {"Revenda", 1}, {"ItemEstoque", 2}}).rows.empty());
    // The counted quantity among the row's original values is stale, and it
    // does not matter: the row is found by company, branch and item.
    const Json r =
        Aplica(*c, kInv, "dspItensInv",
               Json::array({{{"state", "modify"},
                             {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ITEM_ESTOQUE", 2}, {"QUANTIDADE", 999}}},
                             {"values", {{"QUANTIDADE", 12}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    // The cast gives a whole number, so the value reads "12" whatever decimals the column has. The
    // new quantity stays in the shared database; no other test here reads the quantity of item 2
    // back.
    EXPECT_EQ(Valor(*c,
                    "select cast(QUANTIDADE as integer) from PEC_ITEM_INVENTARIO where EMPRESA = 1 and REVENDA = 1"
                    " and ITEM_ESTOQUE = 2"),
              "12");
    // Item 1 is in the same company and branch and keeps its 23 from the demo data, so the item
    // was part of the search condition and the update did not spread over the branch.
    EXPECT_EQ(Valor(*c,
                    "select cast(QUANTIDADE as integer) from PEC_ITEM_INVENTARIO where EMPRESA = 1 and REVENDA = 1"
                    " and ITEM_ESTOQUE = 1"),
              "23");
}

// --- purchasing -----------------------------------------------------------------------

TEST_F(ConsultasTest, TextosDosCodigosDaMontadora) {
    // Order 9001 has one line for each situation: item 1 with codes that have a text, item 2 with
    // codes that have none (4711, 'ZZ', 9), and item 3 with a reason but without the automaker's
    // status codes.
    auto c = Sessao();
    for (const char* provider : {"dspPecasPedidoCon"}) {
        SCOPED_TRACE(provider);
        const DataPacket p = c->GetRecords(kCon, provider, {{"Empresa", 1}, {"Revenda", 1}, {"Pedido", 9001}});
        const auto itens = Valores(p, "ITEM_ESTOQUE");
        const auto motivo = Valores(p, "DESC_MOTIVO_NAO_CRIADO");
        const auto ov = Valores(p, "DESC_STATUS_ITEM_OV");
        const auto rim = Valores(p, "DESC_STATUS_ITEM_ORDER_RIM");
        const auto nome = Valores(p, "NOME");
        // All three lines must come back, although only the first names a requesting salesman. The
        // name is therefore an optional addition, and a join that demanded a salesman would reduce
        // the order to one line. Ending the test here also protects the loop from judging an
        // incomplete result.
        ASSERT_EQ(itens.size(), 3u);
        for (std::size_t i = 0; i < itens.size(); ++i) {
            SCOPED_TRACE(itens[i]);
            if (itens[i] == "1") {
                // Read from the row itself, because Valores would cut trailing blanks and hide a
                // padded text. The comparison is exact, so the wording here must match the text of
                // the statement character by character.
                EXPECT_EQ(Texto(p.rows[i][static_cast<std::size_t>(Coluna(p, "DESC_MOTIVO_NAO_CRIADO"))]),
                          "10064 - TRNASPORTADORA NÃO INFORMADA");
                EXPECT_EQ(ov[i], "BO - BACK ORDER");
                EXPECT_EQ(rim[i], "2 - NÃO CRIADO");
                EXPECT_EQ(nome[i], "Vendedor de Balcão");
            } else if (itens[i] == "2") {  // codes not listed: empty, not blanks
                // The raw value is tested before the trimmed one: a text padded with blanks would
                // also become "" in motivo and pass, although the client would receive blanks.
                const auto& bruto = p.rows[i][static_cast<std::size_t>(Coluna(p, "DESC_MOTIVO_NAO_CRIADO"))];
                EXPECT_EQ(Texto(bruto), "");
                EXPECT_EQ(motivo[i], "");
                EXPECT_EQ(ov[i], "");
                EXPECT_EQ(rim[i], "");
            } else {
                // Item 3. The text for reason 2 has no blank after the hyphen, unlike the one for
                // 10064, and is compared as it stands. Its status code is null, which gives the
                // same empty text as a code that is not listed.
                EXPECT_EQ(motivo[i], "2 -PEÇA CODIFICADA");
                EXPECT_EQ(ov[i], "");
            }
        }
    }
}

TEST_F(ConsultasTest, PercentualDeDescontoDasLinhasDoBalcao) {
    auto c = Sessao();
    for (const char* provider : {"dspConItens", "dspConItensCG"}) {
        SCOPED_TRACE(provider);
        const DataPacket p = c->GetRecords(kCon, provider, {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 9001}});
        // Fixes the order of the lines, since the checks below address them as rows 0, 1 and 2.
        EXPECT_EQ(Valores(p, "ORDEM"), (std::vector<std::string>{"1", "2", "3"}));
        const int pct = Coluna(p, "PCT_DESC");
        ASSERT_GE(pct, 0);
        ASSERT_EQ(p.rows.size(), 3u);
        // 10 off 2 x 50; no quantity; no price.
        EXPECT_DOUBLE_EQ(Numero(p.rows[0][static_cast<std::size_t>(pct)]), 10.0);
        EXPECT_DOUBLE_EQ(Numero(p.rows[1][static_cast<std::size_t>(pct)]), 0.0);
        EXPECT_DOUBLE_EQ(Numero(p.rows[2][static_cast<std::size_t>(pct)]), 0.0);
    }
}

TEST_F(ConsultasTest, SoOrdensDeCompraEmAberto) {
    auto c = Sessao();
    const DataPacket p = c->GetRecords(kCon, "dspOCompra", {{"Empresa", 1}, {"Revenda", 1}});
    // Order 1 comes from the demo data, as kLinhas adds no purchase orders. The whole list is
    // compared, so another open order in company 1, branch 1 would have to be added here.
    EXPECT_EQ(Valores(p, "ORDEM_COMPRA"), (std::vector<std::string>{"1"}));
}

TEST_F(ConsultasTest, NumerosDaMontadoraNoPedidoNuncaSaoGravados) {
    auto c = Sessao();
    // Sends two of the automaker's numbers together with TIPO, a normal column. The old TIPO "X"
    // is wrong on purpose, the table holds 'N', so the row can be found only by its key.
    const Json r = Aplica(*c, kCon, "dspPedido",
                          Json::array({{{"state", "modify"},
                                        {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"PEDIDO", 9001}, {"TIPO", "X"}}},
                                        {"values", {{"PED_OV", "OV-ALTERADA"}, {"PED_DSH", "D"}, {"TIPO", "E"}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    // The automaker's numbers are dropped without an error, so a client that sends them along with
    // other changes is not refused. The next checks need each other: the two numbers keep their
    // old values, and TIPO becomes 'E', which shows that the update did run and that it was not
    // ignored as a whole.
    EXPECT_EQ(Valor(*c, "select PED_OV from PEC_PEDIDO where EMPRESA = 1 and REVENDA = 1 and PEDIDO = 9001"), "OV-1");
    EXPECT_EQ(Valor(*c, "select PED_DSH from PEC_PEDIDO where EMPRESA = 1 and REVENDA = 1 and PEDIDO = 9001"), "DSH-1");
    EXPECT_EQ(Valor(*c, "select TIPO from PEC_PEDIDO where EMPRESA = 1 and REVENDA = 1 and PEDIDO = 9001"), "E");

    // A client statement without the order's keys does not open.
    EXPECT_THROW(c->GetRecords(kCon, "dspPedido", Json::object(), "select EMPRESA, REVENDA, TIPO from PEC_PEDIDO"),
                 ServerError);
    // ITEM_ESTOQUE is missing from the four keys of an order line. The statement after it has all
    // four and opens, although it leaves out QTDE_PEDIDA, so keys are what is required and other
    // columns are not.
    EXPECT_THROW(c->GetRecords(kCon, "dspPecasPedido", Json::object(),
                               "select EMPRESA, REVENDA, PEDIDO, QTDE_PEDIDA from PEC_ITEM_PEDIDO"),
                 ServerError);
    EXPECT_FALSE(c->GetRecords(kCon, "dspPecasPedido", Json::object(),
                               "select EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE from PEC_ITEM_PEDIDO")
                     .rows.empty());
}

TEST_F(ConsultasTest, GrupoGravadoComNomesEntreAspas) {
    auto c = Sessao();
    // The key is MARCA, a text, together with GRUPO, a number. MODELO among the original values is
    // no key column, so it must not influence which row is found.
    const Json r = Aplica(*c, kCon, "dspGrupoCon",
                          Json::array({{{"state", "modify"},
                                        {"original", {{"MARCA", "1"}, {"GRUPO", 20}, {"MODELO", 77}}},
                                        {"values", {{"MODELO_CONSUMO", 2}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Valor(*c, "select MODELO_CONSUMO from PEC_GRUPO where MARCA = '1' and GRUPO = 20"), "2");
    // Group 10 of the same brand keeps its value: both parts of the key were used, and not the
    // brand alone.
    EXPECT_EQ(Valor(*c, "select MODELO_CONSUMO from PEC_GRUPO where MARCA = '1' and GRUPO = 10"), "1");
}

// The items of an order treatment are found by their treatment as well: the
// same company, branch and item in another treatment is never touched.
TEST_F(ConsultasTest, ItensDoTratamentoDePedidoNuncaAlcancamOutroTratamento) {
    auto c = Sessao();
    // Ends right after the equals sign, so the checks append the treatment number and, where
    // needed, a further condition.
    const std::string contagem = "select count(*) from PEC_ECOM_ORDER_TREAT_ITEMS where ID_ORDER_TREATMENT = ";
    // Starting point for the counts below: treatment 1 has one item, from the demo data, and
    // kLinhas gave treatment 2 the same company, branch and item.
    ASSERT_EQ(c->GetRecords(kCon, "dspOrderTreatmentItems", {{"IdOrderTreatment", 1}}).rows.size(), 1u);
    // Changes a column that is itself part of the key: the old item 1 under "original" finds the
    // row and the 5 under "values" is written. Without the treatment in the condition, the row of
    // treatment 2 would match as well and also become item 5; the second count below rules that
    // out.
    const Json muda = Aplica(
        *c, kCon, "dspOrderTreatmentItems",
        Json::array({{{"state", "modify"},
                      {"original", {{"ID_ORDER_TREATMENT", 1}, {"EMPRESA", 1}, {"REVENDA", 1}, {"ITEM_ESTOQUE", 1}}},
                      {"values", {{"ITEM_ESTOQUE", 5}}}}}));
    ASSERT_EQ(muda["errorCount"], 0) << muda.dump();
    EXPECT_EQ(Valor(*c, contagem + "1 and ITEM_ESTOQUE = 5"), "1");
    EXPECT_EQ(Valor(*c, contagem + "2 and ITEM_ESTOQUE = 1"), "1");

    // The deletion works on the other treatment, so both directions are covered. From here on
    // treatment 2 has no items and treatment 1 has item 5, and the last part of the test relies on
    // this state.
    const Json apaga =
        Aplica(*c, kCon, "dspOrderTreatmentItems",
               Json::array(
                   {{{"state", "delete"},
                     {"original", {{"ID_ORDER_TREATMENT", 2}, {"EMPRESA", 1}, {"REVENDA", 1}, {"ITEM_ESTOQUE", 1}}}}}));
    ASSERT_EQ(apaga["errorCount"], 0) << apaga.dump();
    EXPECT_EQ(Valor(*c, contagem + "2"), "0");
    EXPECT_EQ(Valor(*c, contagem + "1"), "1");

    // A statement without the treatment: nothing can be found, nothing changes.
    const DataPacket p = c->GetRecords(kCon, "dspOrderTreatmentItems", Json::object(),
                                       "select EMPRESA, REVENDA, ITEM_ESTOQUE from PEC_ECOM_ORDER_TREAT_ITEMS");
    // Unlike dspItensSel or dspDigitacao, this provider must not mark the keys that remain.
    // Company, branch and item alone can match rows of several treatments, so without
    // ID_ORDER_TREATMENT no column may serve as a key.
    for (const auto& f : p.fields) EXPECT_FALSE(Tem(f, "key")) << f.name;
    // Names a row that really exists, item 5 of treatment 1, but without its treatment. The reply
    // must count one error, and the row must still be there afterwards; an unmarked key must lead
    // to a refusal and never to a deletion with a wider condition.
    const Json recusa = Aplica(
        *c, kCon, "dspOrderTreatmentItems",
        Json::array({{{"state", "delete"}, {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ITEM_ESTOQUE", 5}}}}}));
    EXPECT_EQ(recusa["errorCount"], 1) << recusa.dump();
    EXPECT_EQ(Valor(*c, contagem + "1"), "1");
}

}  // namespace
