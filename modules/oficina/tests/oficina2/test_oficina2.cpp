// The second workshop module as a desktop client meets it: reached over the
// wire, it answers its providers with the update keys of each dataset, the
// standard services with their descriptions (written to their own table by
// their six own columns only) and the mechanics' booking slots with the
// mechanic's name (never written).
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "pacote_teste.h"
#include "dms/ds_server_module.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"

namespace {

using dms::client::DataPacket;
using Json = nlohmann::json;
using namespace dms::oficina::teste;

// The name under which every call, record request and module lookup here addresses the server
// class.
constexpr const char* kOf2 = "TdmOficina2Server";

// A row's value as text ("" for null); integers as digits.
std::string Texto(const DataPacket& p, std::size_t linha, const std::string& nome) {
    // Finds the column by name and reads the value at the same index, since a row stores its
    // values in the order of the packet's fields.
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        if (p.fields[i].name != nome) continue;
        const auto& v = p.rows.at(linha).at(i);
        // The packet holds text as a view that owns nothing, so a copy is returned that can
        // outlive the packet.
        if (const auto* s = std::get_if<std::string_view>(&v)) return std::string(*s);
        if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
        // Cuts the fraction off, so 70.9 would read "70"; this suits whole numbers only, and the
        // tests check VALOR through SQL instead.
        if (const auto* d = std::get_if<double>(&v)) return std::to_string(static_cast<long long>(*d));
        return "";
    }
    // Records a failure but lets the test go on, so a misspelt column isn't mistaken for a null,
    // which returns "" without complaint.
    ADD_FAILURE() << "no column " << nome;
    return "";
}

// The tests share one seeded database and two of them edit it: the interna service goes from 70 to
// 75 and the slot of mechanic 11 from day 2 to day 4. The other tests don't read those two values,
// and a new test that does would depend on the order of execution.
class Oficina2Test : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        // Mechanic 99 appears in both a standard service and a booking slot because the two
        // providers treat an unknown mechanic differently: the first drops the row, the second
        // keeps it without a name. Rows are inserted out of order where a provider is expected to
        // sort them, such as requests 3, 1, 2 and fields B1, A1.
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            RunStatements(
                database,
                {
                    // Standard services of service 100 (labour TRO-OLEO, model
                    // 1) for each kind of order; mechanic 99 does not exist.
                    "insert into OFI_SERVICO_OS_PADRAO (EMPRESA, REVENDA, SERVICO, TIPO_OS, MECANICO, VALOR) "
                    "values (1, 1, 100, 'E', 11, 50)",
                    "insert into OFI_SERVICO_OS_PADRAO (EMPRESA, REVENDA, SERVICO, TIPO_OS, MECANICO, VALOR) "
                    "values (1, 1, 100, 'G', 11, 60)",
                    "insert into OFI_SERVICO_OS_PADRAO (EMPRESA, REVENDA, SERVICO, TIPO_OS, MECANICO, VALOR) "
                    "values (1, 1, 100, 'I', 12, 70)",
                    "insert into OFI_SERVICO_OS_PADRAO (EMPRESA, REVENDA, SERVICO, TIPO_OS, MECANICO, VALOR) "
                    "values (1, 1, 100, 'R', 12, 80)",
                    "insert into OFI_SERVICO_OS_PADRAO (EMPRESA, REVENDA, SERVICO, TIPO_OS, MECANICO, VALOR) "
                    "values (1, 1, 100, 'E', 99, 90)",
                    // Booking slots: a known mechanic and an unknown one.
                    "insert into OFI_DISP_AGENDA_DSD (EMPRESA, REVENDA, MECANICO, DIA_SEMANA) values (1, 1, 11, 2)",
                    "insert into OFI_DISP_AGENDA_DSD (EMPRESA, REVENDA, MECANICO, DIA_SEMANA) values (1, 1, 99, 3)",
                    // Requests of attendance 500: the cancelled one (8) is left out.
                    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                    "SITUACAO) values (1, 1, 500, 3, 3, 1)",
                    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                    "SITUACAO) values (1, 1, 500, 1, 1, 8)",
                    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                    "SITUACAO) values (1, 1, 500, 2, 2, 2)",
                    // Revisions of a chassis, and warranty claims of order 77.
                    "insert into OFI_VW_OS (CHASSI, DTA_EMISSAO, NRO_OS) values ('CH1', '2026-01-10', 1)",
                    "insert into OFI_VW_OS (CHASSI, DTA_EMISSAO, NRO_OS) values ('CH1', '2026-06-10', 2)",
                    "insert into OFI_VW_OS (CHASSI, DTA_EMISSAO, NRO_OS) values ('CH2', '2026-07-10', 3)",
                    "insert into OFI_SOLICITACAO_GARANTIA (EMPRESA, REVENDA, LCTO, NRO_SG, NRO_OS, TIPO) "
                    "values (1, 1, 1, 10, 77, 'O')",
                    "insert into OFI_SOLICITACAO_GARANTIA (EMPRESA, REVENDA, LCTO, NRO_SG, NRO_OS, TIPO) "
                    "values (1, 1, 2, 20, 77, 'B')",
                    "insert into OFI_SOLICITACAO_GARANTIA (EMPRESA, REVENDA, LCTO, NRO_SG, NRO_OS, TIPO) "
                    "values (1, 1, 3, 20, 78, 'O')",
                    // Packing-list fields: "0" itself is not one of them.
                    "insert into OFI_CAMPO_ROMANEIO (CAMPO) values ('0')",
                    "insert into OFI_CAMPO_ROMANEIO (CAMPO) values ('B1')",
                    "insert into OFI_CAMPO_ROMANEIO (CAMPO) values ('A1')",
                });
        });
    }

protected:
    // Fetches the session's instance in process, through its base class, so that a test can look
    // at members no call returns.
    static dms::TDSServerModule* Modulo(int id) { return ModuloDaSessao<dms::TDSServerModule>(id, kOf2); }
    static Json Aplica(dms::client::Client& c, const std::string& provider, const Json& alteracoes) {
        return AplicaAlteracoes(c, kOf2, provider, alteracoes);
    }
};

TEST_F(Oficina2Test, AClientReachesTheClassOverTheWireAndRegistersOncePerSession) {
    auto c = Session();
    const int id = c->SessionId();
    // Created first, because the module under test is expected to pick up this session's
    // general-services module from the registry.
    c->Call("TdmGeralServer", "CriadmServer", {""});
    // Creation answers null, so the module itself has to be examined through Modulo.
    EXPECT_EQ(c->Call(kOf2, "CriadmServer").result, Json(nullptr));
    const dms::TDSServerModule* m = Modulo(id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Description().serverClass, "DSServerClassDMOficina2");
    // Adding or removing a provider means changing this number.
    EXPECT_EQ(m->Description().providers.size(), 76u);
    EXPECT_NE(m->Aplicacao, nullptr);
    EXPECT_EQ(m->iPvIDSessao, id);
    // It takes the general-services module only.
    auto* registro = dms::ListaUnitDatasnap();
    EXPECT_NE(m->dmGeralServer, nullptr);
    // Must be the very instance registered for this session id, not just some instance of the same
    // class.
    EXPECT_EQ(m->dmGeralServer, registro->ListofdmGeralServer.Get(id));
    EXPECT_EQ(m->dmFuncoesGeraisServer, nullptr);
    EXPECT_EQ(m->dmConexaoServer, nullptr);
    // Both addresses are compared as untyped pointers. The dynamic_cast to const void* gives the
    // start of the whole object, which may differ from the address of its base class that m holds.
    const void* registrado = registro->ListofdmOficina2Server.Get(id);
    EXPECT_EQ(registrado, dynamic_cast<const void*>(m));
    // A second creation leaves the first entry in place.
    c->Call(kOf2, "CriadmServer");
    // Registration happens once per session: had the second call replaced the entry, the address
    // would probably differ and later lookups would reach another instance.
    EXPECT_EQ(static_cast<const void*>(registro->ListofdmOficina2Server.Get(id)), registrado);

    // The module still serves records after the second creation, and both seeded slots arrive,
    // including the one of the unknown mechanic.
    const DataPacket slots = c->GetRecords(kOf2, "dspSlotsDSDBook", {{"Empresa", 1}, {"Revenda", 1}});
    EXPECT_EQ(slots.rows.size(), 2u);
}

// The columns each provider's dataset answers and their flags after it opens.
struct CasoColunas {
    std::string provider;
    // Written as {} in the table, this is a JSON null, which the loop turns into an empty object
    // before asking the provider.
    Json params;
    // Only the columns listed are checked, so a dataset may answer others without failing the
    // test.
    std::map<std::string, Flags> colunas;
};

TEST_F(Oficina2Test, EachProviderAnswersItsColumnsWithTheFlagsOfItsDataset) {
    const Json revenda{{"Empresa", 1}, {"Revenda", 1}};
    // In dspServPadrao the table's six own columns are all keys, VALOR included, while the columns
    // taken from other tables have no flag at all. The edit tests further down depend on this: a
    // key column helps to locate the row, and an unflagged one is neither searched for nor
    // written.
    const std::vector<CasoColunas> casos{
        {"dspServPadrao",
         revenda,
         {{"EMPRESA", kChave},
          {"REVENDA", kChave},
          {"SERVICO", kChave},
          {"TIPO_OS", kChave},
          {"MECANICO", kChave},
          {"VALOR", kChave},
          {"TIPO_OS_DESC", kNenhuma},
          {"DES_RESUMIDA", kNenhuma},
          {"MODELO_SERVICO", kNenhuma},
          {"NOME_MECANICO", kNenhuma}}},
        {"dspSlotsDSDBook",
         revenda,
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"MECANICO", kChave}, {"DIA_SEMANA", kChave}, {"NOME", kNenhuma}}},
        {"dspAltServicoOS",
         {},
         {{"EMPRESA", kChave},
          {"NRO_OS", kChave},
          {"NRO_LANCAMENTO", kChave},
          {"SERVICO", kGrava},
          {"RETER_INSS", kNenhuma},
          {"TIPO_SERVICO_OS", kNenhuma}}},
        {"dspVendedorAgregado", {}, {{"CONTATO", kChave}, {"VENDEDOR", kChave}, {"NOME", kNenhuma}}},
        {"dspMecOrcamento", {}, {{"NRO_ORCAMENTO", kChave}, {"MECANICO", kChave}, {"NOME", kNenhuma}}},
        {"dspFormaPagtoOS", {}, {{"ORIGEM", kChave}, {"CONDICAO", kChave}, {"NRO_DIAS", kChave}}},
        {"dspSolicitacao2", {}, {{"CONTATO", kChave}, {"NRO_SOLICITACAO", kChave}, {"SITUACAO", kGrava}}},
        {"dspPecaSolicitada", {}, {{"NRO_SOLICITACAO", kChave}, {"NRO_LANCAMENTO", kChave}}},
        {"dspOSsRevisoes", {}, {{"CHASSI", kChave}, {"DTA_EMISSAO", kChave}, {"NRO_OS", kGrava}}},
        {"dspClassCliente", {}, {{"CLASSIFICACAO", kChave}, {"TIPO", kChave}}},
        {"dspContratoManut", {}, {{"CONTRATO", kChave}}},
        // A plain provider: every column written and used to find the row.
        {"dspOrcamento", {}, {{"EMPRESA", kPadrao}, {"NRO_ORCAMENTO", kPadrao}}},
    };
    auto c = Session({{kOf2}});
    for (const CasoColunas& caso : casos) {
        // Adds the provider's name to any failure inside the loop, which otherwise wouldn't say
        // which case broke.
        SCOPED_TRACE(caso.provider);
        const DataPacket p = c->GetRecords(kOf2, caso.provider, caso.params.is_null() ? Json::object() : caso.params);
        for (const auto& [nome, esperado] : caso.colunas) {
            const auto* f = Campo(p, nome);
            // A missing column ends the test here, because f is dereferenced next; a wrong flag is
            // only recorded, so the remaining columns are still compared.
            ASSERT_NE(f, nullptr) << nome;
            EXPECT_EQ(f->flags, esperado) << nome;
        }
    }
}

TEST_F(Oficina2Test, StandardServicesAnswerTheirDescriptionsAndOnlyRowsWithAKnownMechanic) {
    auto c = Session();
    const DataPacket p = c->GetRecords(kOf2, "dspServPadrao", {{"Empresa", 1}, {"Revenda", 1}});
    // Five rows are seeded for service 100, and the one of mechanic 99 is left out.
    ASSERT_EQ(p.rows.size(), 4u);
    const std::map<std::string, std::string> descricao{
        {"E", "Externa"}, {"G", "Garantia"}, {"I", "Interna"}, {"R", "Revisão"}};
    // Looks each row up by its own order type, so the test doesn't depend on the order in which
    // the provider returns them.
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const std::string tipo = Texto(p, i, "TIPO_OS");
        SCOPED_TRACE(tipo);
        // at() throws for a type outside the four in the map, so an unexpected row can't pass
        // unnoticed.
        EXPECT_EQ(Texto(p, i, "TIPO_OS_DESC"), descricao.at(tipo));
        EXPECT_EQ(Texto(p, i, "DES_RESUMIDA"), "Troca de óleo e filtro");
        EXPECT_EQ(Texto(p, i, "MODELO_SERVICO"), "1");
        EXPECT_EQ(Texto(p, i, "NOME_MECANICO"), tipo == "E" || tipo == "G" ? "Antônio Mecânico" : "Beatriz Mecânica");
    }
}

TEST_F(Oficina2Test, AStandardServiceEditIsWrittenToItsTableAndLocatedByItsOldValue) {
    auto c = Session();
    // The row as a client holds it, joined columns included; its old values are what the server
    // uses to find the record.
    const Json original{{"EMPRESA", 1},
                        {"REVENDA", 1},
                        {"SERVICO", 100},
                        {"TIPO_OS", "I"},
                        {"MECANICO", 12},
                        {"VALOR", 70},
                        {"TIPO_OS_DESC", "Interna"},
                        {"DES_RESUMIDA", "Troca de óleo e filtro"},
                        {"MODELO_SERVICO", 1},
                        {"NOME_MECANICO", "Beatriz Mecânica"}};
    // Changes VALOR together with three columns that come from other tables. The edit must succeed
    // as a whole, with the foreign values ignored, not refused.
    Json r = Aplica(*c, "dspServPadrao",
                    Json::array({Alteracao("modify", original,
                                           {{"VALOR", 75},
                                            {"NOME_MECANICO", "Outro nome"},
                                            {"DES_RESUMIDA", "Outra descrição"},
                                            {"MODELO_SERVICO", 9}})}));
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // The cast drops the decimals so that the value reads "75"; the where clause names the full
    // row, so no other standard service can answer for it.
    EXPECT_EQ(SqlText(*c,
                      "select cast(VALOR as integer) from OFI_SERVICO_OS_PADRAO where EMPRESA = 1 and REVENDA = 1 "
                      "and SERVICO = 100 and TIPO_OS = 'I' and MECANICO = 12"),
              "75");
    // This query and the next two read the tables behind the joined columns, to prove that the
    // ignored values didn't end up there either.
    EXPECT_EQ(SqlText(*c, "select NOME from OFI_MECANICO where EMPRESA = 1 and REVENDA = 1 and MECANICO = 12"),
              "Beatriz Mecânica");
    EXPECT_EQ(SqlText(*c, "select DES_RESUMIDA from OFI_MAODEOBRA where EMPRESA = 1 and MAODEOBRA = 'TRO-OLEO'"),
              "Troca de óleo e filtro");
    EXPECT_EQ(SqlText(*c, "select cast(MODELO_SERVICO as integer) from OFI_SERVICO where EMPRESA = 1 and SERVICO = 100"),
              "1");

    // A client whose copy holds a stale value finds no row: nothing changes.
    Json antigo = original;
    antigo["VALOR"] = 70;
    // VALOR is one of the key columns, so the server searches for a row with 70; the first edit
    // left 75 there, and the lack of a match is counted as one error.
    r = Aplica(*c, "dspServPadrao", Json::array({Alteracao("modify", antigo, {{"VALOR", 99}})}));
    EXPECT_EQ(r["errorCount"], 1) << r.dump();
    // Still 75 and not 99, so the refused edit wrote nothing over the newer value.
    EXPECT_EQ(SqlText(*c,
                      "select cast(VALOR as integer) from OFI_SERVICO_OS_PADRAO where EMPRESA = 1 and REVENDA = 1 "
                      "and SERVICO = 100 and TIPO_OS = 'I' and MECANICO = 12"),
              "75");
}

TEST_F(Oficina2Test, ABookingSlotOfAnUnknownMechanicHasNoNameAndANameIsNeverWritten) {
    auto c = Session();
    const DataPacket p = c->GetRecords(kOf2, "dspSlotsDSDBook", {{"Empresa", 1}, {"Revenda", 1}});
    // Both slots arrive, also the one of mechanic 99, whereas dspServPadrao leaves out a row with
    // an unknown mechanic.
    ASSERT_EQ(p.rows.size(), 2u);
    for (std::size_t i = 0; i < p.rows.size(); ++i)
        EXPECT_EQ(Texto(p, i, "NOME"), Texto(p, i, "MECANICO") == "11" ? "Antônio Mecânico" : "");

    // A slot moved to another day, found by its key; the name goes nowhere.
    const Json r = Aplica(
        *c, "dspSlotsDSDBook",
        Json::array({Alteracao("modify",
                               {{"EMPRESA", 1}, {"REVENDA", 1}, {"MECANICO", 11}, {"DIA_SEMANA", 2}, {"NOME", "velho"}},
                               {{"DIA_SEMANA", 4}, {"NOME", "Outro"}})}));
    // The old name sent, "velho", doesn't match the mechanic's real name, yet the edit succeeds,
    // so NOME plays no part in finding the row.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // The old day 2 located the slot and the new day 4 was written, so a key column can itself be
    // changed.
    EXPECT_EQ(SqlText(*c, "select DIA_SEMANA from OFI_DISP_AGENDA_DSD where EMPRESA = 1 and MECANICO = 11"), "4");
    EXPECT_EQ(SqlText(*c, "select NOME from OFI_MECANICO where EMPRESA = 1 and REVENDA = 1 and MECANICO = 11"),
              "Antônio Mecânico");
}

// The rows of providers whose statement filters or orders beyond equality.
struct CasoLinhas {
    std::string provider;
    Json params;
    std::string coluna;
    // The values of coluna, one per row, in the order the provider must answer them; an empty list
    // means that no row may come back.
    std::vector<std::string> esperado;
};

TEST_F(Oficina2Test, FilteredProvidersAnswerTheirRowsInOrder) {
    // Request 1 has situation 8, so the list for the contact skips it, but asking for it by number
    // still returns it. Revisions come newest first: June's order 2 before January's order 1. For
    // warranty claims, order 77 with claim 20 gives entries 1 and 2 but not 3, which shares only
    // the claim number and has type 'O'. Packing-list fields are sorted, without "0".
    const std::vector<CasoLinhas> casos{
        {"dspSolicitacao2", {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 500}}, "NRO_SOLICITACAO", {"2", "3"}},
        {"dspConUmaSolicitacao",
         {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 500}, {"Nro_Solicitacao", 1}},
         "SITUACAO",
         {"8"}},
        {"dspOSsRevisoes", {{"Chassi", "CH1"}}, "NRO_OS", {"2", "1"}},
        {"dspSG", {{"Empresa", 1}, {"Revenda", 1}, {"Nro_Os", 77}, {"Nro_Sg", 20}}, "LCTO", {"1", "2"}},
        {"dspSG", {{"Empresa", 1}, {"Revenda", 1}, {"Nro_Os", 78}, {"Nro_Sg", 10}}, "LCTO", {"3"}},
        {"dspCampoRomaneio", Json::object(), "CAMPO", {"A1", "B1"}},
        {"dspContratoManut", Json::object(), "CONTRATO", {}},
    };
    auto c = Session();
    for (const CasoLinhas& caso : casos) {
        SCOPED_TRACE(caso.provider + " " + caso.params.dump());
        const DataPacket p = c->GetRecords(kOf2, caso.provider, caso.params);
        std::vector<std::string> valores;
        for (std::size_t i = 0; i < p.rows.size(); ++i) valores.push_back(Texto(p, i, caso.coluna));
        // No order is expected of this provider, so its values are sorted before the comparison;
        // for the others the order is part of the check.
        if (caso.provider == "dspSG") std::sort(valores.begin(), valores.end());
        // Compares the whole list, so a missing, extra or misplaced row fails the case.
        EXPECT_EQ(valores, caso.esperado);
    }
}

}  // namespace
