// The workshop registry module as a desktop client meets it: reached over the
// wire, it serves its registry providers with the update keys of each
// dataset, writes edits by key, never writes the joined display columns,
// writes only the two link columns of a segment's fleet types, lists the
// kits, packages and services of a revision contract with their status
// texts, and adapts every statement before it opens (the kit parts' only at
// binding).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "pacote_teste.h"
#include "dms/db/dataset.h"
#include "dms/ds_server_module.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"
#include "kdt/compat_banco.h"

namespace {

using dms::client::DataPacket;
using dms::client::ServerError;
using Json = nlohmann::json;
using namespace dms::oficina::teste;

// The server class name that each wire call and module lookup in this suite passes. Calls go by
// this name, while the provider or method is a separate argument.
constexpr const char* kBD = "TdmOficinaBDServer";
// Kept without SQL quotes because it is also sent as a parameter value and as a column value in
// edits. Code that builds SQL text has to add the quotes itself.
constexpr const char* kChassi = "9BWBDDEMO00000001";

// A row's value as text ("" for null); numbers as the packet carries them.
std::string Texto(const DataPacket& p, std::size_t linha, const std::string& nome) {
    // Columns are found by position: the index of the matching name in the field list is also the
    // index of the value in the row. The comparison is exact, so the case of the name counts.
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        if (p.fields[i].name != nome) continue;
        // Both lookups are bounds checked, so a row number past the end throws instead of reading
        // stray memory. Tests assert the row count first to get a clearer failure.
        const auto& v = p.rows.at(linha).at(i);
        // The packet holds a view of the text; the result is copied into a string of its own so
        // that it does not depend on the packet's lifetime.
        if (const auto* s = std::get_if<std::string_view>(&v)) return std::string(*s);
        if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
        // std::to_string prints six decimals, so 60.0 becomes "60.000000". Amounts are therefore
        // compared through Numero, and this function serves for texts and whole-number codes.
        if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
        // Null ends up here, and so does a value of some other type than the three above, so an
        // empty result alone does not tell null from empty text.
        return "";
    }
    // Records a failure without stopping the test. A misspelt column is thus reported even where
    // the caller expects an empty text.
    ADD_FAILURE() << "no column " << nome;
    return "";
}

// Reads a numeric column whether the packet carries it as an integer or as a floating value, so a
// test need not know which of the two a computed column arrives as.
double Numero(const DataPacket& p, std::size_t linha, const std::string& nome) {
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        if (p.fields[i].name != nome) continue;
        const auto& v = p.rows.at(linha).at(i);
        if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
        if (const auto* d = std::get_if<double>(&v)) return *d;
        // Null and text both land here. The 0 returned is just a filler: the failure is already
        // recorded, so a check against 0.0 cannot pass by way of a null.
        ADD_FAILURE() << nome << " is not a number";
        return 0;
    }
    ADD_FAILURE() << "no column " << nome;
    return 0;
}

// Fixture shared by the tests below. It seeds the data once for the suite and ties the module
// lookup and the edit helper to this server class. The expected counts, totals and descriptions in
// the tests follow from the rows seeded here, so a change to a row has to be carried into them.
class OficinaBDTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        // Hides the base class's function of the same name and hands it a callback, which receives
        // the name of the database to fill.
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            // The chassis as a quoted SQL literal, ready to be joined into the statements below.
            const std::string ch = std::string("'") + kChassi + "'";
            // The statements build on rows already in the database, such as kit 1, service 100,
            // items 1 and 3, clients 7001, 7003 and 7004 and fleet types 1 and 2. The update of
            // PEC_KIT would raise no error if kit 1 were absent; the checks on DES_KIT would fail
            // instead. In the contract rows, TIPO 'OU' marks the own rows and 'CR' the
            // automaker's, and item 3 is inserted before item 1 although the listing is expected
            // to show 1 first.
            RunStatements(
                database,
                {
                    // A vehicle record with its owner, two users, an optional,
                    // a special need and two remarks.
                    "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO) values (1, " + ch + ", 'GOL')",
                    "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (7003, " + ch +
                        ", 'S')",
                    "insert into OFI_FICHA_PROPRIETARIO_USUARIO (CHASSI, CLIENTE, CLIENTE_USUARIO, "
                    "USUARIO_PRINCIPAL) values (" +
                        ch + ", 7003, 7001, 'N')",
                    "insert into OFI_FICHA_PROPRIETARIO_USUARIO (CHASSI, CLIENTE, CLIENTE_USUARIO, "
                    "USUARIO_PRINCIPAL) values (" +
                        ch + ", 7003, 7004, 'S')",
                    "insert into VEI_OPCIONAL (EMPRESA, OPCIONAL, OPCIONAL_PUB, DES_OPCIONAL) values "
                    "(1, 'TSOLAR', 'TS1', 'Teto solar')",
                    "insert into VEI_OPCIONAL_MODELO (EMPRESA, MODELO, OPCIONAL) values (1, 'GOL', 'TSOLAR')",
                    "insert into OFI_FICHA_OPCIONAL (EMPRESA, CHASSI, MODELO, OPCIONAL) values (1, " + ch +
                        ", 'GOL', 'TSOLAR')",
                    "insert into OFI_NECESSIDADE_ESPECIAL (NECESSIDADE_ESPECIAL, DES_NECESSIDADE_ESPECIAL) values "
                    "(901, 'Cadeirante')",
                    "insert into OFI_NECESSIDADE_ESPECIAL (NECESSIDADE_ESPECIAL, DES_NECESSIDADE_ESPECIAL) values "
                    "(902, 'Deficiência auditiva')",
                    "insert into OFI_FICHA_NECESSIDADE (CHASSI, NECESSIDADE_ESPECIAL) values (" + ch + ", 901)",
                    "insert into OFI_FICHA_OBSERVACAO (CHASSI, DTA_OBSERVACAO, OBSERVACAO) values (" + ch +
                        ", '2026-03-01 10:00:00', 'Avisar por telefone')",
                    "insert into OFI_FICHA_OBSERVACAO (CHASSI, DTA_OBSERVACAO, OBSERVACAO) values (" + ch +
                        ", '2026-04-01 09:30:00', 'Lavar o carro')",
                    // Two parts of service 100, problems, a diagnosis, an
                    // order's DTC code, a visit report.
                    "insert into OFI_PECA_SERVICO (EMPRESA, SERVICO, ITEM_ESTOQUE) values (1, 100, 1)",
                    "insert into OFI_PECA_SERVICO (EMPRESA, SERVICO, ITEM_ESTOQUE) values (1, 100, 3)",
                    "insert into OFI_PROBLEMA (EMPRESA, PROBLEMA) values (1, 3)",
                    "insert into OFI_DIAGNOSTICO (EMPRESA, DIAGNOSTICO) values (1, 4)",
                    "insert into OFI_OS_DTC_FORD (EMPRESA, REVENDA, NRO_OS, DTC) values (1, 1, 77, 'P0420')",
                    "insert into OFI_RELATORIO_VISITA (EMPRESA, REVENDA, NRO_RELATORIO, CHASSI) values (1, 1, 50, " +
                        ch + ")",
                    "insert into OFI_RELATORIO_VISITA_SINTOMA (EMPRESA, REVENDA, NRO_RELATORIO, SINTOMA) values "
                    "(1, 1, 50, 2)",
                    "insert into OFI_REL_PECA_APLICADA (EMPRESA, REVENDA, NRO_RELATORIO, ITEM_ESTOQUE) values "
                    "(1, 1, 50, 1)",
                    "insert into OFI_REL_PECA_SOLICITAR (EMPRESA, REVENDA, NRO_RELATORIO, ITEM_ESTOQUE) values "
                    "(1, 1, 50, 3)",
                    // Segment 5 with fleet type 1 ("Leve"); type 2 ("Pesada")
                    // still available.
                    "insert into OFI_SEGUIMENTO (SEGUIMENTO) values (5)",
                    "insert into OFI_SEGUIMENTO_TIPO_FROTA (SEGUIMENTO, TIPO_FROTA) values (5, 1)",
                    // Revision contract 900 with prepaid package 7: kit 1's own
                    // parts (open, scheduled) and service (finished), the
                    // automaker's part (used) and service (open), and one own
                    // service outside any kit (scheduled). Contract 901 holds
                    // package 8 only.
                    "update PEC_KIT set DES_KIT = 'Revisão 10.000 km', KIT_FABRICA = 'RV10' where EMPRESA = 1 and "
                    "KIT = 1",
                    "insert into PEC_KIT_PRE_PAGO (CODIGO, DESCRICAO) values (7, 'Pacote Ouro')",
                    "insert into PEC_KIT_PRE_PAGO (CODIGO, DESCRICAO) values (8, 'Pacote Prata')",
                    "insert into OFI_CONTRATO_REVISAO (EMPRESA, REVENDA, CONTRATO, CHASSI, CLIENTE, STATUS) values "
                    "(1, 1, 900, " +
                        ch + ", 7003, 'AB')",
                    "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (1, 1, 900, " + ch +
                        ")",
                    "insert into OFI_CONTRATO_REVISAO_PACOTES (EMPRESA, REVENDA, CONTRATO, KIT_PRE_PAGO) values "
                    "(1, 1, 900, 7)",
                    "insert into OFI_CONTRATO_REVISAO_PACOTES (EMPRESA, REVENDA, CONTRATO, KIT_PRE_PAGO) values "
                    "(1, 1, 901, 8)",
                    "insert into OFI_CONTRATO_REVISAO_PECA (EMPRESA, REVENDA, CONTRATO, KIT, ITEM_ESTOQUE, TIPO, "
                    "QUANTIDADE, VAL_UNITARIO, STATUS) values (1, 1, 900, 1, 3, 'OU', 4, 59.90, 'AG')",
                    "insert into OFI_CONTRATO_REVISAO_PECA (EMPRESA, REVENDA, CONTRATO, KIT, ITEM_ESTOQUE, TIPO, "
                    "QUANTIDADE, VAL_UNITARIO, STATUS) values (1, 1, 900, 1, 1, 'OU', 2, 45.90, 'AB')",
                    "insert into OFI_CONTRATO_REVISAO_PECA (EMPRESA, REVENDA, CONTRATO, KIT, ITEM_ESTOQUE, TIPO, "
                    "QUANTIDADE, VAL_UNITARIO, DTA_UTILIZACAO, STATUS) values (1, 1, 900, 1, 1, 'CR', 1, 40, "
                    "'2026-05-10', 'UT')",
                    "insert into OFI_CONTRATO_REVISAO_PECA (EMPRESA, REVENDA, CONTRATO, KIT, ITEM_ESTOQUE, TIPO, "
                    "QUANTIDADE, VAL_UNITARIO, STATUS) values (1, 1, 901, 1, 1, 'CR', 1, 40, 'AB')",
                    "insert into OFI_CONTRATO_REVISAO_SERVICO (EMPRESA, REVENDA, CONTRATO, KIT, SERVICO, TIPO, "
                    "QUANTIDADE, VAL_UNITARIO, STATUS) values (1, 1, 900, 1, 100, 'OU', 0.5, 120, 'FI')",
                    "insert into OFI_CONTRATO_REVISAO_SERVICO (EMPRESA, REVENDA, CONTRATO, KIT, SERVICO, TIPO, "
                    "QUANTIDADE, VAL_UNITARIO, STATUS) values (1, 1, 900, 1, 100, 'CR', 1, 100, 'AB')",
                    "insert into OFI_CONTRATO_REVISAO_SERVICO (EMPRESA, REVENDA, CONTRATO, KIT, SERVICO, TIPO, "
                    "QUANTIDADE, VAL_UNITARIO, STATUS) values (1, 1, 900, null, 100, 'OU', 1, 80, 'AG')",
                });
        });
    }

protected:
    // Gives the tests direct access to the server-side object that answers the session's wire
    // calls. The pointer may be null, so tests assert it before use.
    static dms::TDSServerModule* Modulo(int id) { return ModuloDaSessao<dms::TDSServerModule>(id, kBD); }
    // Sends a list of changes to one provider and returns the reply, whose errorCount the tests
    // check before they look at the tables.
    static Json Aplica(dms::client::Client& c, const std::string& provider, const Json& alteracoes) {
        return AplicaAlteracoes(c, kBD, provider, alteracoes);
    }
};

TEST_F(OficinaBDTest, AClientReachesTheClassOverTheWire) {
    auto c = Session();
    // The method has no result of its own, so the reply carries a JSON null. The module is looked
    // up after this call, since this session was opened without naming the class.
    EXPECT_EQ(c->Call(kBD, "CriadmServer").result, Json(nullptr));
    const dms::TDSServerModule* m = Modulo(c->SessionId());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Description().serverClass, "DSServerClassDMOficinaBD");
    EXPECT_NE(m->Aplicacao, nullptr);
    // It takes no other module of the session.
    EXPECT_EQ(m->dmGeralServer, nullptr);
    // These links stay null after creation, so code in this module cannot count on reaching the
    // other modules through them.
    EXPECT_EQ(m->dmFuncoesGeraisServer, nullptr);
    EXPECT_EQ(m->dmConexaoServer, nullptr);
    // A real read at the end shows that the module created by name can also open a dataset and
    // return a seeded value, accents included.
    const DataPacket kit = c->GetRecords(kBD, "dspKit", {{"Empresa", 1}, {"Kit", 1}});
    ASSERT_EQ(kit.rows.size(), 1u);
    EXPECT_EQ(Texto(kit, 0, "DES_KIT"), "Revisão 10.000 km");
}

TEST_F(OficinaBDTest, OnlyTheFixedProvidersRefuseTheClientsStatement) {
    auto c = Session({{kBD}});
    // The description supplies the provider list, so the loop below covers what the module
    // registers instead of a copied list.
    const dms::TDSServerModule* m = Modulo(c->SessionId());
    ASSERT_NE(m, nullptr);
    const dms::ModuleDescription* bd = &m->Description();
    // Pins the number of providers. Adding or removing one fails here first, which is the cue to
    // decide whether it belongs in the fixed set and in the column table of the next test.
    EXPECT_EQ(bd->providers.size(), 48u);

    // The seven providers that must refuse a statement sent by the client; the other 41 of the 48
    // must accept one. A provider that changes sides fails in the loop under its own name.
    const std::set<std::string> fixos{"dspConLocalizacao", "dspConModeloServico", "dspConProblema",
                                      "dspConDiagnostico", "dspSeguimento",       "dspOSDTC",
                                      "dspUsuarioVeiculo"};
    for (const auto& p : bd->providers) {
        SCOPED_TRACE(p.provider);
        // The provider's own statement, or any one for those that have none.
        const std::string sql = p.sql.empty() ? "select TIPO_FROTA from OFI_TIPO_FROTA where TIPO_FROTA = 2" : p.sql;
        // A fixed provider that has a statement is sent that very text, so the refusal comes from
        // a statement being sent at all and not from something wrong in the SQL.
        if (fixos.count(p.provider)) {
            EXPECT_THROW(c->GetRecords(kBD, p.provider, Json::object(), sql), ServerError);
        } else {
            // Parameters are left out on purpose: the object is empty even for statements that
            // have some, and the open must still succeed. Rows are not looked at here, just that
            // no error comes back.
            EXPECT_NO_THROW(c->GetRecords(kBD, p.provider, Json::object(), sql));
        }
    }
}

// The columns each provider's dataset answers and their flags after it opens.
struct CasoColunas {
    // Also used as the trace text, so a failure names the provider it belongs to.
    std::string provider;
    // An empty pair of braces in the table leaves this as JSON null, not as an empty object; the
    // loop converts it before the call.
    Json params;
    // A selection of columns, not the full list: a column of the packet that is not named here
    // goes unchecked.
    std::map<std::string, Flags> colunas;
    // An absent value skips the count, while 0 is a real expectation of no rows.
    std::optional<std::size_t> linhas;  // none: rows other files may add
};

TEST_F(OficinaBDTest, EachProviderAnswersItsColumnsWithTheFlagsOfItsDataset) {
    // The kit statements take the company, branch and contract twice, under plain names and under
    // names ending in 1. Both sets have to be sent with the same values, or the two halves of the
    // listing would describe different contracts.
    const Json contrato{{"Empresa", 1}, {"Revenda", 1}, {"Contrato", 900}};
    const Json contrato1{{"Empresa1", 1}, {"Revenda1", 1}, {"Contrato1", 900}};
    Json kits = contrato;
    // Merges the second set into the copy, giving six parameters; contrato itself stays as it was
    // for the providers that take the plain names alone.
    kits.update(contrato1);
    Json kitsMontadora = kits;
    // The automaker's listing also wants the prepaid package under two names, which makes eight
    // parameters in all.
    kitsMontadora.update({{"kitprepago", 7}, {"kitprepago1", 7}});
    const Json relatorio{{"Empresa", 1}, {"Revenda", 1}, {"NumeroRel", 50}};
    // Shared by the two kit listings, which answer the same columns. VAL_TOTAL is among them
    // although the seed inserts store just a quantity and a unit value.
    const std::map<std::string, Flags> conteudoContrato{
        {"KIT", kPadrao},       {"DES_KIT", kPadrao},        {"KIT_FABRICA", kPadrao}, {"TIPO", kPadrao},
        {"CODIGO", kPadrao},    {"DESCRICAO", kPadrao},      {"QUANTIDADE", kPadrao},  {"VAL_UNITARIO", kPadrao},
        {"VAL_TOTAL", kPadrao}, {"DTA_UTILIZACAO", kPadrao}, {"STATUS", kPadrao}};

    // Row counts follow from the seed. For contract 900, dspContratoRevKits gives 3 (two own parts
    // and one own service of kit 1), the automaker's listing gives 2 (one part and one service),
    // dspContratoRevServicos gives 1 (the service with a null kit) and dspServicoSel gives 3 (all
    // its service rows). Joined columns such as DESCRICAO in dspSegTipoFrota are expected with
    // kNenhuma, in contrast to the kChave and kGrava columns of the same dataset.
    const std::vector<CasoColunas> casos{
        // Placeholders: no row until the client sends its statement.
        {"dspServico", {}, {{"EMPRESA", kChave}, {"SERVICO", kChave}, {"MAODEOBRA", kGrava}}, 0},
        {"dspRegistroSolicitacao", {}, {{"EMPRESA", kPadrao}, {"PROBLEMA", kPadrao}}, 0},
        {"dspFerramentaMov", {}, {{"EMPRESA", kPadrao}, {"FERRAMENTA", kPadrao}}, 0},
        {"dspAltOrdemServico", {}, {{"EMPRESA", kPadrao}, {"NRO_OS", kPadrao}}, 0},
        {"dspContratoManut",
         {},
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"CONTRATO", kChave}, {"DTA_INICIAL", kGrava}},
         0},
        {"dspContratoRevisao",
         {},
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"CONTRATO", kChave}, {"STATUS", kGrava}, {"CHASSI", kGrava}},
         0},
        // Lookups.
        {"dspConLocalizacao",
         {{"Empresa", 1}, {"Localizacao", -5}},
         {{"EMPRESA", kPadrao}, {"LOCALIZACAO", kPadrao}},
         0},
        {"dspConModeloServico",
         {{"Empresa", 1}, {"Modelo_Servico", 1}},
         {{"MODELO_SERVICO", kPadrao}, {"DES_MODELO_SERVICO", kPadrao}},
         1},
        {"dspConProblema", {{"Empresa", 1}, {"Problema", 3}}, {{"EMPRESA", kPadrao}, {"PROBLEMA", kPadrao}}, 1},
        {"dspConDiagnostico", {{"Empresa", 1}, {"Diagnostico", 4}}, {{"DIAGNOSTICO", kPadrao}}, 1},
        {"dspDesItemEstoque",
         {{"EMPRESA", 1}, {"ITEM_ESTOQUE", 1}},
         {{"ITEM_ESTOQUE_PUB", kPadrao}, {"DES_ITEM_ESTOQUE", kPadrao}},
         1},
        {"dspDesCliente", {{"Cliente", 7003}}, {{"CLIENTE", kPadrao}, {"NOME", kPadrao}}, 1},
        {"dspDesOpcionalVei",
         {{"Empresa", 1}, {"Modelo", "GOL"}, {"Opcional", "TSOLAR"}},
         {{"OPCIONAL", kPadrao}, {"OPCIONAL_PUB", kPadrao}, {"DES_OPCIONAL", kPadrao}},
         1},
        // Kits.
        {"dspKit",
         {{"Empresa", 1}, {"Kit", 1}},
         {{"EMPRESA", kChave}, {"KIT", kChave}, {"DES_KIT", kGrava}, {"KIT_FABRICA", kGrava}},
         1},
        {"dspInserePecaKit",
         {{"Empresa", 1}, {"Kit", 1}},
         {{"KIT", kChave},
          {"EMPRESA", kChave},
          {"ITEM_ESTOQUE", kChave},
          {"QUANTIDADE", kGrava},
          {"ITEM_ESTOQUE_PUB", kNenhuma},
          {"DES_ITEM_ESTOQUE", kNenhuma}},
         2},
        {"dspInsereServicoKit",
         {{"Empresa", 1}, {"Kit", 1}},
         {{"KIT", kChave},
          {"EMPRESA", kChave},
          {"SERVICO", kChave},
          {"VAL_UNITARIO", kGrava},
          {"MAODEOBRA", kNenhuma},
          {"MODELO_SERVICO", kNenhuma},
          {"DES_RESUMIDA", kNenhuma}},
         1},
        {"dspPecaServico",
         {{"Empresa", 1}, {"Servico", 100}},
         {{"EMPRESA", kChave},
          {"ITEM_ESTOQUE", kChave},
          {"SERVICO", kChave},
          {"ITEM_ESTOQUE_PUB", kNenhuma},
          {"DES_ITEM_ESTOQUE", kNenhuma},
          {"UNIDADE_MEDIDA", kNenhuma},
          {"VAL_UNITARIO", kNenhuma}},
         2},
        // Visit reports.
        {"dspSGT", relatorio, {{"NRO_RELATORIO", kPadrao}, {"CHASSI", kPadrao}}, 1},
        {"dspsgitemct", relatorio, {{"NRO_RELATORIO", kPadrao}, {"ITEM_ESTOQUE", kPadrao}}, 1},
        {"dspSGSeqAd", relatorio, {{"NRO_RELATORIO", kPadrao}, {"ITEM_ESTOQUE", kPadrao}}, 1},
        {"dpsRelatorioServico",
         {{"Empresa", 1}, {"Revenda", 1}, {"Nro_Relatorio", 50}},
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"NRO_RELATORIO", kChave}, {"SINTOMA", kChave}},
         1},
        // Fleet types, segments, truck registries.
        {"dspTipoFrota", {}, {{"TIPO_FROTA", kPadrao}, {"DESCRICAO", kPadrao}}, std::nullopt},
        {"dspSeguimento", {}, {{"SEGUIMENTO", kPadrao}}, std::nullopt},
        {"dspSegTipoFrota",
         {{"SEGUIMENTO", 5}},
         {{"SEGUIMENTO", kChave}, {"TIPO_FROTA", kChave}, {"DESCRICAO", kNenhuma}},
         1},
        {"dspTipoFrotaDisp",
         {{"SEGUIMENTO", 5}},
         {{"EMPRESA", kGrava}, {"TIPO_FROTA", kGrava}, {"DESCRICAO", kGrava}},
         1},
        {"dspCaminhoesCarga", {}, {{"CARGA", kPadrao}}, std::nullopt},
        {"dspCaminhoesModelo", {}, {{"MODELO", kPadrao}}, std::nullopt},
        {"dspCaminhoesCarroceria", {}, {{"CARROCERIA", kPadrao}}, std::nullopt},
        {"dspCaminhoesConfiguracao", {}, {{"CONFIGURACAO", kPadrao}}, std::nullopt},
        {"dspCaminhoesTipoCarroceria", {}, {{"TIPO_CARROCERIA", kPadrao}}, std::nullopt},
        {"dspCaminhoesPBT", {}, {{"PBT", kPadrao}}, std::nullopt},
        // An order's DTC codes.
        {"dspOSDTC", {{"Empresa", 1}, {"Revenda", 1}, {"NroOs", 77}}, {{"NRO_OS", kPadrao}, {"DTC", kPadrao}}, 1},
        // The vehicle record.
        {"dspFichaSeguimento", {{"Chassi", kChassi}}, {{"CHASSI", kChave}, {"EMPRESA", kGrava}, {"MODELO", kGrava}}, 1},
        {"dspFichaSeguimentoAval",
         {{"Chassi", kChassi}},
         {{"CHASSI", kChave}, {"EMPRESA", kGrava}, {"MODELO", kGrava}},
         1},
        {"dspUsuarioVeiculo",
         {{"Chassi", kChassi}},
         {{"CLIENTE", kPadrao},
          {"CLIENTE_USUARIO", kPadrao},
          {"USUARIO_PRINCIPAL", kPadrao},
          {"NOME", kPadrao},
          {"TIPO_DEPENDENTE", kPadrao}},
         2},
        {"dspFichaOpcional",
         {{"CHASSI", kChassi}},
         {{"CHASSI", kChave}, {"EMPRESA", kChave}, {"MODELO", kChave}, {"OPCIONAL", kChave}},
         1},
        {"dspFichaProprietario",
         {{"CHASSI", kChassi}},
         {{"CHASSI", kChave}, {"CLIENTE", kChave}, {"PROPRIETARIO_ATUAL", kGrava}},
         1},
        {"dspFichaObservacao",
         {{"Chassi", kChassi}},
         {{"CHASSI", kChave}, {"DTA_OBSERVACAO", kChave}, {"OBSERVACAO", kGrava}},
         2},
        {"dspFichaNecessidade",
         {{"Chassi", kChassi}},
         {{"CHASSI", kChave}, {"NECESSIDADE_ESPECIAL", kChave}, {"DES_NECESSIDADE_ESPECIAL", kNenhuma}},
         1},
        {"dspNecessidadeEspecial",
         {},
         {{"NECESSIDADE_ESPECIAL", kChave}, {"DES_NECESSIDADE_ESPECIAL", kGrava}},
         std::nullopt},
        // Contracts.
        {"dspContratoChassi",
         contrato,
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"CONTRATO", kChave}, {"CHASSI", kChave}},
         1},
        {"dspContratoRevKits", kits, conteudoContrato, 3},
        {"dspContratoRevKitsMontadora", kitsMontadora, conteudoContrato, 2},
        {"dspContratoRevPacotes", contrato, {{"CODIGO", kPadrao}, {"DESCRICAO", kPadrao}}, 1},
        {"dspContratoRevServicos",
         contrato1,
         {{"TIPO", kPadrao},
          {"CODIGO", kPadrao},
          {"DESCRICAO", kPadrao},
          {"QUANTIDADE", kPadrao},
          {"VAL_UNITARIO", kPadrao},
          {"VAL_TOTAL", kPadrao},
          {"DTA_UTILIZACAO", kPadrao},
          {"STATUS", kPadrao}},
         1},
        {"dspServicoSel",
         {{"EMPRESA", 1}, {"CONTRATO", 900}},
         {{"CONTRATO", kPadrao}, {"KIT", kPadrao}, {"SERVICO", kPadrao}, {"STATUS", kPadrao}},
         3},
    };
    // One session serves all the cases, so a dataset opened for one provider must not disturb the
    // next.
    auto c = Session({{kBD}});
    // Collects the names covered by the table for the completeness check at the end.
    std::set<std::string> vistos;
    for (const CasoColunas& caso : casos) {
        SCOPED_TRACE(caso.provider);
        vistos.insert(caso.provider);
        // Turns the null left by empty braces into an empty object, so that the parameters are
        // always sent as an object.
        const DataPacket p = c->GetRecords(kBD, caso.provider, caso.params.is_null() ? Json::object() : caso.params);
        // Tests whether a count was given, not whether it is nonzero, so the placeholders'
        // expected 0 is still compared.
        if (caso.linhas) {
            EXPECT_EQ(p.rows.size(), *caso.linhas);
        }
        for (const auto& [nome, esperado] : caso.colunas) {
            // A null pointer means the packet has no such column. The assertion then leaves the
            // whole test, because the flags on the next line are read through this pointer; the
            // remaining cases do not run.
            const auto* f = Campo(p, nome);
            ASSERT_NE(f, nullptr) << nome;
            EXPECT_EQ(f->flags, esperado) << nome;
        }
    }
    // Every provider with a statement of its own is in the table.
    const dms::TDSServerModule* m = Modulo(c->SessionId());
    // The reverse check: the loop above walks the table, this part walks the module. A new
    // provider that brings its own statement fails until it gets a row in the table, while one
    // without a statement is let through.
    ASSERT_NE(m, nullptr);
    for (const auto& p : m->Description().providers)
        if (!p.sql.empty()) {
            EXPECT_TRUE(vistos.count(p.provider)) << p.provider;
        }
}

TEST_F(OficinaBDTest, ARevisionContractListsItsKitsPackagesAndServicesWithTheirStatus) {
    // No class is named when the session opens and none is created explicitly, so the first read
    // has to bring the module up by itself.
    auto c = Session();
    const DataPacket kits = c->GetRecords(
        kBD, "dspContratoRevKits",
        {{"Empresa", 1}, {"Revenda", 1}, {"Contrato", 900}, {"Empresa1", 1}, {"Revenda1", 1}, {"Contrato1", 900}});
    // Kit 1's own parts, then its own service; the automaker's rows and the
    // service outside the kit are not there.
    ASSERT_EQ(kits.rows.size(), 3u);
    // One expected line of the listing. Codes are kept as text because Texto returns whole numbers
    // that way; the total is a double for the tolerance check.
    struct Linha {
        const char* tipo;
        const char* codigo;
        const char* descricao;
        double total;
        const char* status;
    };
    // Totals are quantity times unit value: 2 x 45.90 = 91.80, 4 x 59.90 = 239.60 and 0.5 x 120 =
    // 60.00. The stored statuses AB, AG and FI must come out as the texts Aberto, Agendado and
    // Utilizado.
    const std::vector<Linha> esperadas{{"P", "1", "Filtro de óleo", 91.80, "Aberto"},
                                       {"P", "3", "Óleo de motor 5W30 1L", 239.60, "Agendado"},
                                       {"S", "100", "Troca de óleo e filtro", 60.00, "Utilizado"}};
    // Rows are compared by position, so the order is part of what is tested: parts before
    // services, and item 1 before item 3 although it was stored after it.
    for (std::size_t i = 0; i < esperadas.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Texto(kits, i, "KIT"), "1");
        EXPECT_EQ(Texto(kits, i, "DES_KIT"), "Revisão 10.000 km");
        EXPECT_EQ(Texto(kits, i, "KIT_FABRICA"), "RV10");
        EXPECT_EQ(Texto(kits, i, "TIPO"), esperadas[i].tipo);
        EXPECT_EQ(Texto(kits, i, "CODIGO"), esperadas[i].codigo);
        EXPECT_EQ(Texto(kits, i, "DESCRICAO"), esperadas[i].descricao);
        // Products such as 4 x 59.90 are not exact in binary floating point, hence a tolerance
        // instead of equality.
        EXPECT_NEAR(Numero(kits, i, "VAL_TOTAL"), esperadas[i].total, 1e-9);
        EXPECT_EQ(Texto(kits, i, "STATUS"), esperadas[i].status);
    }

    // The automaker's rows of a contract that holds the package given.
    const Json montadora{{"Empresa", 1},  {"Revenda", 1},  {"Contrato", 900},
                         {"Empresa1", 1}, {"Revenda1", 1}, {"Contrato1", 900}};
    // Works on a copy, so one call's package does not leak into the next. Both package names get
    // the same value because the parts and the services are each filtered by one.
    auto comPacote = [&](int pacote) {
        Json p = montadora;
        p["kitprepago"] = pacote;
        p["kitprepago1"] = pacote;
        return c->GetRecords(kBD, "dspContratoRevKitsMontadora", p);
    };
    const DataPacket cr = comPacote(7);
    // Just the two CR rows of contract 900 are expected. The rows of type OU in the same kit must
    // not show up here.
    ASSERT_EQ(cr.rows.size(), 2u);
    EXPECT_EQ(Texto(cr, 0, "TIPO"), "P");
    // The part was stored with status UT, which gives the same text as FI does for a service in
    // the listing above.
    EXPECT_EQ(Texto(cr, 0, "STATUS"), "Utilizado");
    // Compares the date alone and ignores a time part, if one follows. A null date would come back
    // as empty text, and taking its first ten characters is still valid, so the check fails
    // plainly instead of throwing.
    EXPECT_EQ(Texto(cr, 0, "DTA_UTILIZACAO").substr(0, 10), "2026-05-10");
    EXPECT_EQ(Texto(cr, 1, "TIPO"), "S");
    EXPECT_EQ(Texto(cr, 1, "STATUS"), "Aberto");
    // Package 8 belongs to contract 901, which does have an automaker's part. Asking for it with
    // contract 900 must give nothing, so the package has to be held by the same contract as the
    // rows.
    EXPECT_EQ(comPacote(8).rows.size(), 0u);

    const DataPacket pacotes =
        c->GetRecords(kBD, "dspContratoRevPacotes", {{"Empresa", 1}, {"Revenda", 1}, {"Contrato", 900}});
    // Contract 901 has a package of its own in the seed; a single row here shows that the contract
    // number takes part in the filter.
    ASSERT_EQ(pacotes.rows.size(), 1u);
    EXPECT_EQ(Texto(pacotes, 0, "CODIGO"), "7");
    EXPECT_EQ(Texto(pacotes, 0, "DESCRICAO"), "Pacote Ouro");

    // Own services outside every kit.
    const DataPacket avulsos =
        c->GetRecords(kBD, "dspContratoRevServicos", {{"Empresa1", 1}, {"Revenda1", 1}, {"Contrato1", 900}});
    // Of the three service rows of contract 900, just the one with a null kit qualifies; the two
    // rows of kit 1 are left out.
    ASSERT_EQ(avulsos.rows.size(), 1u);
    // Loose services are marked SS, unlike the S of a service inside a kit, so a client can tell
    // them apart by this column.
    EXPECT_EQ(Texto(avulsos, 0, "TIPO"), "SS");
    EXPECT_EQ(Texto(avulsos, 0, "CODIGO"), "100");
    EXPECT_EQ(Texto(avulsos, 0, "DESCRICAO"), "Troca de óleo e filtro");
    // Quantity 1 at 80 gives 80.0. The kit's own service, 0.5 at 120, would have given 60.
    EXPECT_NEAR(Numero(avulsos, 0, "VAL_TOTAL"), 80.0, 1e-9);
    EXPECT_EQ(Texto(avulsos, 0, "STATUS"), "Agendado");
}

TEST_F(OficinaBDTest, TheVehicleRecordListsUsersByOwnerAndNameAndPartsOfAServiceWithoutAPrice) {
    auto c = Session();
    const DataPacket usuarios = c->GetRecords(kBD, "dspUsuarioVeiculo", {{"Chassi", kChassi}});
    // Both users belong to the one owner 7003, so their order is settled by name. João was
    // inserted first and has the lower code, which means neither insertion order nor code order
    // would pass.
    ASSERT_EQ(usuarios.rows.size(), 2u);
    // By name: Ana (7004) before João (7001).
    EXPECT_EQ(Texto(usuarios, 0, "NOME"), "Ana Urbana");
    // The seed inserts leave TIPO_DEPENDENTE out, so the C expected here is not a value that this
    // suite stored.
    EXPECT_EQ(Texto(usuarios, 0, "TIPO_DEPENDENTE"), "C");
    // Client 7004 was stored with S and 7001 with N, so this ties the name to the right user row
    // of the join.
    EXPECT_EQ(Texto(usuarios, 0, "USUARIO_PRINCIPAL"), "S");
    EXPECT_EQ(Texto(usuarios, 1, "NOME"), "João Produtor");

    const DataPacket pecas = c->GetRecords(kBD, "dspPecaServico", {{"Empresa", 1}, {"Servico", 100}});
    ASSERT_EQ(pecas.rows.size(), 2u);
    // The public code and description are not columns of the seeded link row, which holds just the
    // company, service and item; they have to come from the stock item.
    EXPECT_EQ(Texto(pecas, 0, "ITEM_ESTOQUE_PUB"), "7700500155");
    EXPECT_EQ(Texto(pecas, 0, "DES_ITEM_ESTOQUE"), "Filtro de óleo");
    // The column must be present and hold the number zero. Numero reports a null as a failure, so
    // a null price would not pass for zero.
    for (std::size_t i = 0; i < pecas.rows.size(); ++i) EXPECT_EQ(Numero(pecas, i, "VAL_UNITARIO"), 0.0);

    const DataPacket opcional =
        c->GetRecords(kBD, "dspDesOpcionalVei", {{"Empresa", 1}, {"Modelo", "GOL"}, {"Opcional", "TSOLAR"}});
    // The lookup needs company, model and option together, and the seed ties TSOLAR to the model
    // GOL.
    ASSERT_EQ(opcional.rows.size(), 1u);
    EXPECT_EQ(Texto(opcional, 0, "DES_OPCIONAL"), "Teto solar");
}

TEST_F(OficinaBDTest, KeyModeEditsAreWrittenByKeyAndDisplayColumnsNeverReachTheTable) {
    auto c = Session();
    // The second remark, found by chassis and date although the client's
    // copy of its text is stale; the first remark stays as it was.
    Json r = Aplica(
        *c, "dspFichaObservacao",
        Json::array({Alteracao(
            "modify", {{"CHASSI", kChassi}, {"DTA_OBSERVACAO", "2026-04-01 09:30:00"}, {"OBSERVACAO", "texto antigo"}},
            {{"OBSERVACAO", "Lavar e aspirar"}})}));
    // The old text sent, "texto antigo", does not match the stored "Lavar o carro". Zero errors
    // therefore means that the non-key columns are not part of the search for the row.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // Reads the table directly instead of through the provider, so the check sees what was stored.
    EXPECT_EQ(SqlText(*c, std::string("select OBSERVACAO from OFI_FICHA_OBSERVACAO where CHASSI = '") + kChassi +
                              "' and DTA_OBSERVACAO = '2026-04-01 09:30:00'"),
              "Lavar e aspirar");
    // This remark shares the chassis and differs in its date alone. Had the update searched by
    // chassis only, both remarks would now carry the new text.
    EXPECT_EQ(SqlText(*c, std::string("select OBSERVACAO from OFI_FICHA_OBSERVACAO where CHASSI = '") + kChassi +
                              "' and DTA_OBSERVACAO = '2026-03-01 10:00:00'"),
              "Avisar por telefone");

    // Kit parts: a new part and a quantity change carry the joined item
    // columns; they are written to neither table.
    r = Aplica(*c, "dspInserePecaKit",
               Json::array({Alteracao("insert", nullptr,
                                      {{"KIT", 1},
                                       {"EMPRESA", 1},
                                       {"ITEM_ESTOQUE", 4101},
                                       {"QUANTIDADE", 4},
                                       {"ITEM_ESTOQUE_PUB", "OUTRO"},
                                       {"DES_ITEM_ESTOQUE", "Outro nome"}}),
                            Alteracao("modify", {{"KIT", 1}, {"EMPRESA", 1}, {"ITEM_ESTOQUE", 1}, {"QUANTIDADE", 99}},
                                      {{"QUANTIDADE", 2}, {"DES_ITEM_ESTOQUE", "Filtro trocado"}})}));
    // The whole reply is printed on failure, so the server's error text is visible next to the
    // count.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // The cast makes the quantity print as "4" whatever decimals the column has.
    EXPECT_EQ(SqlText(*c,
                      "select cast(QUANTIDADE as integer) from PEC_PECAS_KIT where KIT = 1 and EMPRESA = 1 and "
                      "ITEM_ESTOQUE = 4101"),
              "4");
    // The old quantity of 99 sent with the change is a stale value; the row is still found by kit,
    // company and item, and takes the new 2.
    EXPECT_EQ(SqlText(*c,
                      "select cast(QUANTIDADE as integer) from PEC_PECAS_KIT where KIT = 1 and EMPRESA = 1 and "
                      "ITEM_ESTOQUE = 1"),
              "2");
    // The modify carried "Filtro trocado" for this joined column. The stock item must keep its own
    // description even though the same change was accepted.
    EXPECT_EQ(SqlText(*c, "select DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE = 1"),
              "Filtro de óleo");
    // The same rule for an insert: "Outro nome" came with the new part and must not rename item
    // 4101.
    EXPECT_EQ(SqlText(*c, "select DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE = 4101"),
              "Vela de ignição");

    // Kit services: the labour columns of the service stay as they were.
    r = Aplica(*c, "dspInsereServicoKit",
               Json::array({Alteracao("modify", {{"KIT", 1}, {"EMPRESA", 1}, {"SERVICO", 100}},
                                      {{"VAL_UNITARIO", 150},
                                       {"MAODEOBRA", "OUTRA"},
                                       {"MODELO_SERVICO", 9},
                                       {"DES_RESUMIDA", "Outra descrição"}})}));
    // The old values hold the three key columns and nothing else, which is enough to find the row.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // VAL_UNITARIO belongs to the kit's service row, so it is the one value of this change that
    // must be stored.
    EXPECT_EQ(SqlText(*c,
                      "select cast(VAL_UNITARIO as integer) from PEC_KIT_SERVICO where EMPRESA = 1 and KIT = 1 "
                      "and SERVICO = 100"),
              "150");
    // The labour code comes from the service and the short description from the labour table, so
    // two joined tables have to be checked for stray writes.
    EXPECT_EQ(SqlText(*c, "select MAODEOBRA from OFI_SERVICO where EMPRESA = 1 and SERVICO = 100"), "TRO-OLEO");
    EXPECT_EQ(SqlText(*c, "select DES_RESUMIDA from OFI_MAODEOBRA where EMPRESA = 1 and MAODEOBRA = 'TRO-OLEO'"),
              "Troca de óleo e filtro");

    // A part of a service deleted by its key: the other part stays.
    r = Aplica(*c, "dspPecaServico",
               Json::array({Alteracao("delete",
                                      {{"EMPRESA", 1},
                                       {"SERVICO", 100},
                                       {"ITEM_ESTOQUE", 3},
                                       {"DES_ITEM_ESTOQUE", "qualquer"},
                                       {"VAL_UNITARIO", 0}},
                                      nullptr)}));
    // The description "qualquer" matches no item, so the delete succeeds just because it searches
    // by company, service and item.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // The seed gave service 100 two parts, items 1 and 3; deleting item 3 leaves one. A count of 0
    // would mean that the item was missing from the search.
    EXPECT_EQ(SqlText(*c, "select count(*) from OFI_PECA_SERVICO where EMPRESA = 1 and SERVICO = 100"), "1");

    // A special need added with its description: the registry keeps its own.
    r = Aplica(
        *c, "dspFichaNecessidade",
        Json::array({Alteracao(
            "insert", nullptr,
            {{"CHASSI", kChassi}, {"NECESSIDADE_ESPECIAL", 902}, {"DES_NECESSIDADE_ESPECIAL", "Outro texto"}})}));
    // The insert names the need by its code, 902, which the seed had registered but not linked to
    // this vehicle.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // "Outro texto" was sent with the link and has to be dropped, so the registry still holds the
    // seeded description.
    EXPECT_EQ(SqlText(*c,
                      "select DES_NECESSIDADE_ESPECIAL from OFI_NECESSIDADE_ESPECIAL where "
                      "NECESSIDADE_ESPECIAL = 902"),
              "Deficiência auditiva");
    // Reads back through the provider: the seeded 901 plus the new 902 make two rows, and the
    // description shown comes from the registry.
    const DataPacket necessidades = c->GetRecords(kBD, "dspFichaNecessidade", {{"Chassi", kChassi}});
    ASSERT_EQ(necessidades.rows.size(), 2u);
    EXPECT_EQ(Texto(necessidades, 1, "DES_NECESSIDADE_ESPECIAL"), "Deficiência auditiva");
}

TEST_F(OficinaBDTest, ASegmentsFleetTypeChangeWritesOnlyTheTwoLinkColumns) {
    auto c = Session();
    const DataPacket antes = c->GetRecords(kBD, "dspSegTipoFrota", {{"SEGUIMENTO", 5}});
    // The segment starts with one link, (5, 1). The counts further down build on this: one link,
    // then two, then one again.
    ASSERT_EQ(antes.rows.size(), 1u);
    EXPECT_EQ(Texto(antes, 0, "DESCRICAO"), "Leve");
    // No column is demanded, the link's own included.
    for (const auto& f : antes.fields) EXPECT_FALSE(f.required) << f.name;

    // The link moves from type 1 to type 2 with a changed description, and a
    // link to type 1 comes back with one: only the link table changes.
    Json r = Aplica(*c, "dspSegTipoFrota",
                    Json::array({Alteracao("modify", {{"SEGUIMENTO", 5}, {"TIPO_FROTA", 1}, {"DESCRICAO", "Leve"}},
                                           {{"TIPO_FROTA", 2}, {"DESCRICAO", "Pesadíssima"}}),
                                 Alteracao("insert", nullptr,
                                           {{"SEGUIMENTO", 5}, {"TIPO_FROTA", 1}, {"DESCRICAO", "Levíssima"}})}));
    // The changes depend on their order. The modify looks up (5, 1) by its old values and turns it
    // into (5, 2); only then is the pair (5, 1) free for the insert. The column being changed is
    // itself part of the key, so the search must use the old value 1 and not the new value 2.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // One link moved and one added make two.
    EXPECT_EQ(SqlText(*c, "select count(*) from OFI_SEGUIMENTO_TIPO_FROTA where SEGUIMENTO = 5"), "2");
    // Neither "Levíssima" from the insert nor "Pesadíssima" from the modify may reach the fleet
    // type table; both types keep their names here and in the next check.
    EXPECT_EQ(SqlText(*c, "select DESCRICAO from OFI_TIPO_FROTA where EMPRESA = 1 and REVENDA = 1 and TIPO_FROTA = 1"),
              "Leve");
    EXPECT_EQ(SqlText(*c, "select DESCRICAO from OFI_TIPO_FROTA where EMPRESA = 1 and REVENDA = 1 and TIPO_FROTA = 2"),
              "Pesada");
    // With both types linked to segment 5, none is left to offer.
    EXPECT_EQ(c->GetRecords(kBD, "dspTipoFrotaDisp", {{"SEGUIMENTO", 5}}).rows.size(), 0u);

    // Deleted by the two link columns alone.
    r = Aplica(
        *c, "dspSegTipoFrota",
        Json::array({Alteracao("delete", {{"SEGUIMENTO", 5}, {"TIPO_FROTA", 2}, {"DESCRICAO", "outra"}}, nullptr)}));
    // The description "outra" sent as the old value is not the stored "Pesada", yet the link must
    // be found and removed.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    const DataPacket disponiveis = c->GetRecords(kBD, "dspTipoFrotaDisp", {{"SEGUIMENTO", 5}});
    // The available list is the complement of the links: removing (5, 2) brings type 2 back, while
    // type 1 stays linked and hidden.
    ASSERT_EQ(disponiveis.rows.size(), 1u);
    EXPECT_EQ(Texto(disponiveis, 0, "DESCRICAO"), "Pesada");
}

TEST_F(OficinaBDTest, FechaSdsClosesAnOpenDatasetAndIgnoresOtherNames) {
    auto c = Session({{kBD}});
    // The number leads to the server-side module, so the test can look at a dataset's state that
    // the wire does not show.
    const int id = c->SessionId();
    dms::TDSServerModule* m = Modulo(id);
    ASSERT_NE(m, nullptr);
    // Work on the module's datasets runs inside the session's context, as it would during a call
    // from the client.
    InSession(id, [&] {
        auto& kit = m->Sds("sdsKit");
        // Both parameters are set before the open, since the statement is run with the values
        // bound at that moment.
        kit.ParamByName("Empresa").SetInteger(1);
        kit.ParamByName("Kit").SetInteger(1);
        kit.Open();
    });
    // Without this check the later "not active" result would prove nothing, because a dataset that
    // never opened would pass too.
    ASSERT_TRUE(m->Sds("sdsKit").Active());
    EXPECT_NO_THROW(c->Call(kBD, "FechaSds", {"sdsKit"}));
    // The wire call closed the same dataset object that was opened directly, which shows that both
    // routes reach one module instance.
    EXPECT_FALSE(m->Sds("sdsKit").Active());
    // Not open, or no component at all: nothing happens.
    EXPECT_NO_THROW(c->Call(kBD, "FechaSds", {"sdsKit"}));
    // An unknown name is ignored silently, whereas the name of an existing component of another
    // kind is an error, as the call after this one shows.
    EXPECT_NO_THROW(c->Call(kBD, "FechaSds", {"sdsNaoExiste"}));
    // A provider is not a dataset.
    EXPECT_THROW(c->Call(kBD, "FechaSds", {"dspKit"}), ServerError);
    // The refused call must leave the session's module in place: the same pointer means it was not
    // torn down and created anew.
    EXPECT_EQ(Modulo(id), m);
}

TEST_F(OficinaBDTest, EveryStatementIsAdaptedBeforeOpenButTheKitPartsKeepTheirBoundText) {
    auto c = Session({{kBD}});
    const int id = c->SessionId();
    dms::TDSServerModule* m = Modulo(id);
    // Asserted before anything else because the block below uses this pointer throughout.
    ASSERT_NE(m, nullptr);

    // The kit parts with no company and no kit: no rows.
    EXPECT_EQ(c->GetRecords(kBD, "dspInserePecaKit", {{"Empresa", nullptr}, {"Kit", nullptr}}).rows.size(), 0u);
    // A company alone is not enough: without a kit the answer is empty and not the parts of all
    // the company's kits.
    EXPECT_EQ(c->GetRecords(kBD, "dspInserePecaKit", {{"Empresa", 1}, {"Kit", nullptr}}).rows.size(), 0u);

    InSession(id, [&] {
        // Remembered so that it can be put back at the end of the block, since the setting belongs
        // to the session's application object and not to this test.
        const std::string banco = m->Aplicacao->BancoDados();
        // The adaptation depends on the branch as well, so the expected text has to be computed
        // with the session's own value.
        const int revenda = m->Aplicacao->Revenda();
        // Changes the declared database type only; the connection still goes to Firebird. That is
        // what makes the rewriting visible in the tests below.
        m->Aplicacao->SetBancoDados("SQLSERVER");

        // On SQL Server too, a statement with parameters is adapted before
        // it opens; its value stays bound. (Firebird cannot run the SQL
        // Server text, so the open itself fails here.)
        auto& aux = m->Sds("sdsAux");
        // "select first 1" is Firebird's way to limit rows, so this text has something to rewrite
        // for SQL Server.
        const std::string texto = "select first 1 TIPO_FROTA from OFI_TIPO_FROTA where EMPRESA = :Empresa";
        // The text is set before the parameter, because Empresa is a parameter of this statement.
        aux.SetCommandText(texto);
        aux.ParamByName("Empresa").SetInteger(1);
        EXPECT_ANY_THROW(aux.Open());
        // The adapted text stays in the dataset even though the open failed, so it can be compared
        // with a direct call of the same conversion.
        EXPECT_EQ(aux.CommandText(), kdt::CompatBanco(texto, "SQLSERVER", revenda, false));
        // Guards the check above: if the conversion returned its input unchanged, the two texts
        // would be equal without any adaptation having taken place.
        EXPECT_NE(aux.CommandText(), texto);
        // The value is still held as a parameter after the rewrite and was not written into the
        // SQL text.
        EXPECT_EQ(aux.ParamByName("Empresa").AsString(), "1");

        // The kit parts keep their text and get company -1 and kit 0 when
        // none is given.
        auto& kit = m->Sds("sdsInserePecaKit");
        // Has the same Firebird row limit as the statement above, so the two datasets can be told
        // apart by what happens to it.
        const std::string kitTexto =
            "select first 1 PK.* from PEC_PECAS_KIT PK where PK.EMPRESA = :Empresa and PK.KIT = :Kit";
        kit.SetCommandText(kitTexto);
        // Clearing makes both parameters null, the same state as when a client sends null for
        // them.
        kit.ParamByName("Empresa").Clear();
        kit.ParamByName("Kit").Clear();
        // The open succeeds because the text is still Firebird's. Had it been rewritten for SQL
        // Server like sdsAux, it would fail here as that one does.
        EXPECT_NO_THROW(kit.Open());
        EXPECT_EQ(kit.CommandText(), kitTexto);
        // The defaults are put into the parameters themselves at the open, so they can be read
        // back afterwards: -1 for the company and 0 for the kit.
        EXPECT_EQ(kit.ParamByName("Empresa").AsString(), "-1");
        EXPECT_EQ(kit.ParamByName("Kit").AsString(), "0");
        // The expectation on the open does not stop the block when it fails, so the dataset may
        // not be open at this point. It has to be closed before the parameters are set for the
        // second run.
        if (kit.Active()) kit.Close();

        // A given kit keeps its value.
        kit.ParamByName("Empresa").SetInteger(1);
        // The same dataset and text are used again, which shows that the defaults of the first
        // open do not stick once real values are given.
        kit.ParamByName("Kit").SetInteger(1);
        kit.Open();
        // The default applies to a null kit alone; a value of 1 must reach the statement
        // unchanged.
        EXPECT_EQ(kit.ParamByName("Kit").AsString(), "1");
        kit.Close();

        // Puts the remembered database type back, so that later work in this session is adapted
        // for the database it is really connected to.
        m->Aplicacao->SetBancoDados(banco);
    });
}

}  // namespace
