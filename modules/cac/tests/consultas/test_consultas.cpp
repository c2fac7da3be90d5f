// The CRM query module's attendance panel for the demo day (Monday
// 15/03/2027, rows of schema/firebird/demo/modules/cac_leads.sql), and the
// providers of the CRM query, registry and SMS modules as the CRM screens
// open them: their rows, their parameters and the update keys their
// after-open handlers mark.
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
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kConCac = "TdmConCacServer";
constexpr const char* kCACBD = "TdmCACBDServer";
constexpr const char* kSMS = "TdmSMSServer";

// Shared helpers for the tests below: Sessao opens a client, Grade and Vendedores build the
// panel's two inputs, Painel runs it and returns the filled grid, and Flags reads a field's marks.
// Slot positions in the expected values depend on Grade, so a change there shifts the indexes used
// below.
class ConsultasTest : public dms::testing::ModuleSuite {
protected:
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{"TdmGeralServer", Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    // ASSERT_TRUE leaves this helper alone, not the calling test, which goes on with the failure
    // recorded.
    static void Exec(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }

    // The empty grid of the panel with slots of 30 minutes from 08:00 to 15:30.
    static Json Grade() {
        auto campo = [](const std::string& nome, const char* tipo, int tamanho) {
            return Json{{"name", nome},
                        {"type", tipo},
                        {"size", tamanho},
                        {"required", false},
                        {"flags", Json::array({"update"})}};
        };
        // The panel fills these nine fields by position and reads every later field name as a
        // time, so their number and order have to stay in step with the server.
        Json campos =
            Json::array({campo("EMPRESA", "integer", 0), campo("REVENDA", "integer", 0),
                         campo("VENDEDOR", "integer", 0), campo("LOCALIZACAO", "string", 20),
                         campo("MESA", "integer", 0), campo("NOME", "string", 40), campo("DEPARTAMENTO", "integer", 0),
                         campo("USUARIO_VENDEDOR", "integer", 0), campo("ATIVO", "string", 1)});
        // Minutes 480 to 930 in steps of 30 make 16 slots, fields 9 to 24; minute 510 becomes
        // "08:30".
        for (int m = 8 * 60; m < 16 * 60; m += 30)
            campos.push_back(campo(fmt::format("{:02}:{:02}", m / 60, m % 60), "string", 40));
        return {{"fields", campos}, {"rows", Json::array()}};
    }

    // The salesmen statement the panel screen composes: salesman 941 works
    // 08:00-12:00 with a break 10:00-10:30; 942 works 09:00-16:00 and is
    // absent 11:00-11:30 of the demo day.
    static std::string Vendedores() {
        // The desk is the seller number less 940, so 941 sits at 1 and 942 at 2, and ordering by
        // that fourth column makes 941 row 0. The third break has an end but no start, a half pair
        // that the panel skips. Casting the nulls gives those columns a time type.
        return "select V.EMPRESA, V.REVENDA, V.VENDEDOR, V.VENDEDOR - 940 as MESA_ATENDIMENTO, V.NOME, "
               "V.DEPARTAMENTO, V.USUARIO, V.ATIVO, "
               "iif(V.VENDEDOR = 941, time '08:00', time '09:00') as HORA_INICIO, "
               "iif(V.VENDEDOR = 941, time '12:00', time '16:00') as HORA_FIM, "
               "iif(V.VENDEDOR = 942, timestamp '2027-03-15 11:00', null) as DTA_AUSENTE_INICIAL, "
               "iif(V.VENDEDOR = 942, timestamp '2027-03-15 11:30', null) as DTA_AUSENTE_FINAL, "
               "iif(V.VENDEDOR = 941, time '10:00', null) as INTERVALO1_INI, "
               "iif(V.VENDEDOR = 941, time '10:30', null) as INTERVALO1_FIM, "
               "cast(null as time) as INTERVALO2_INI, cast(null as time) as INTERVALO2_FIM, "
               "cast(null as time) as INTERVALO3_INI, time '00:00' as INTERVALO3_FIM "
               "from FAT_VENDEDOR V where V.EMPRESA = 1 and V.REVENDA = 1 and V.VENDEDOR in (941, 942) "
               "order by 4";
    }
    static Json Painel(Client& c, const std::string& dia, const std::string& duracao = "00:30") {
        // The grid goes out as the first argument and comes back filled in the first returned
        // parameter; a new one is built for each call, so rows do not pile up between calls.
        auto r = c.Call(kConCac, "PovoaPainelAtendimento", {{{"$packet", Grade()}}, Vendedores(), dia, duracao});
        return r.params[0]["$packet"];
    }

    static std::vector<std::string> Flags(const DataPacket& p, const std::string& campo) {
        for (const auto& f : p.fields)
            if (f.name == campo) return f.flags;
        // Records a failure for an absent field, since an empty list is also the valid answer for
        // a field without flags.
        ADD_FAILURE() << "sem o campo " << campo;
        return {};
    }
    static const std::vector<std::string> kChave;
    static const std::vector<std::string> kAtualiza;
};
// Vectors are compared element by element, so the order of the flags counts as well.
const std::vector<std::string> ConsultasTest::kChave{"update", "where", "key"};
const std::vector<std::string> ConsultasTest::kAtualiza{"update"};

// --- attendance panel -------------------------------------------------------------

TEST_F(ConsultasTest, AttendancePanelOfTheDemoDay) {
    auto c = Sessao();
    const Json grade = Painel(*c, "15/03/2027");
    ASSERT_EQ(grade["rows"].size(), 2u);
    const std::string livre, fora = "#";
    // The reason has exactly the 7 characters the cell keeps; the § is padded to 20, hence 19
    // spaces, and 255 is the colour.
    const std::string bloqueio = "+Reunião" + std::string(19, ' ') + "§255";
    // 08:00 08:30 09:00 09:30 10:00 10:30 11:00 11:30 12:00 ... 15:30
    const std::vector<std::string> carlos{livre, livre, bloqueio, bloqueio, fora, livre, "9401     | 2", livre,
                                          fora,  fora,  fora,     fora,     fora, fora,  fora,           fora};
    // Salesman 942 starts at 09:00, so the first two slots are out, and the absence takes 11:00
    // but not 11:30, since its end is excluded. Contact 9403 is booked at 14:29:59, the last
    // second searched for the 14:00 slot, index 12.
    const std::vector<std::string> beatriz{fora,  fora,  livre, livre, livre,          livre, fora,           livre,
                                           livre, livre, livre, livre, "9403     | 3", livre, "9404     | 4", livre};
    const Json& l1 = grade["rows"][0];
    const Json& l2 = grade["rows"][1];
    EXPECT_EQ(l1[0], 1);
    EXPECT_EQ(l1[2], 941);
    EXPECT_EQ(l1[3], "[1.1]");
    EXPECT_EQ(l1[4], 1);
    EXPECT_EQ(l1[5], "Carlos Showroom");
    EXPECT_EQ(l1[7], 941);
    EXPECT_EQ(l1[8], "S");
    EXPECT_EQ(l2[2], 942);
    EXPECT_EQ(l2[7], 942);
    // Slot values begin at index 9, after the fixed fields; the trace adds the slot's time to a
    // failure message.
    for (std::size_t i = 0; i < carlos.size(); ++i) {
        SCOPED_TRACE(grade["fields"][i + 9]["name"].get<std::string>());
        EXPECT_EQ(l1[i + 9], carlos[i]);
        EXPECT_EQ(l2[i + 9], beatriz[i]);
    }
}

TEST_F(ConsultasTest, AttendancePanelOnAnotherDayAndWithBadInput) {
    auto c = Sessao();
    // The next day: no block, appointment or absence; only working hours and breaks.
    const Json grade = Painel(*c, "16/03/2027");
    ASSERT_EQ(grade["rows"].size(), 2u);
    const Json& carlos = grade["rows"][0];
    // Index 9 is 08:00 and each step adds 30 minutes: 11 is 09:00, blocked the day before and now
    // free; 13 is 10:00, the break; 17 is 12:00, the end of work.
    EXPECT_EQ(carlos[9], "");
    EXPECT_EQ(carlos[11], "");
    EXPECT_EQ(carlos[13], "#");
    EXPECT_EQ(carlos[15], "");
    EXPECT_EQ(carlos[17], "#");
    const Json& beatriz = grade["rows"][1];
    // At 11:00 the absence no longer applies, as it is compared with its date, and index 21,
    // 14:00, has no appointment on this day.
    EXPECT_EQ(beatriz[15], "");
    EXPECT_EQ(beatriz[21], "");
    // Slots of one hour every half hour: 14:00-14:59:59 holds the appointment at
    // 14:29:59, 14:30-15:29:59 the one at 15:00.
    const Json hora = Painel(*c, "15/03/2027", "01:00");
    // At 14:30 the search starts one second after contact 9403's appointment, so the hour-long
    // slot finds 9404 at 15:00 instead.
    EXPECT_EQ(hora["rows"][1][21], "9403     | 3");
    EXPECT_EQ(hora["rows"][1][22], "9404     | 4");
    // A day that is not a date, a slot that is not a time.
    EXPECT_THROW(Painel(*c, "31/02/2027"), ServerError);
    Json grade2 = Grade();
    // The packet has its fixed fields and is refused for the new last field's name, which cannot
    // be read as hours and minutes.
    grade2["fields"].push_back({{"name", "meio-dia"}, {"type", "string"}, {"size", 40}});
    EXPECT_THROW(
        c->Call(kConCac, "PovoaPainelAtendimento", {{{"$packet", grade2}}, Vendedores(), "15/03/2027", "00:30"}),
        ServerError);
}

// --- query providers --------------------------------------------------------------

TEST_F(ConsultasTest, CrmQueryProvidersReadTheirRows) {
    auto c = Sessao();
    DataPacket dono = c->GetRecords(kConCac, "dspConFichaChassi", {{"Chassi", "9BWREVDEMO0000001"}});
    ASSERT_EQ(dono.rows.size(), 1u);
    // std::get raises if the column came back with another type, so these lines check the type as
    // well as the text.
    EXPECT_EQ(std::get<std::string_view>(dono.rows[0][0]), "REV0001");
    EXPECT_EQ(std::get<std::string_view>(dono.rows[0][1]), "Roberto Revisão");
    DataPacket placa = c->GetRecords(kConCac, "dspConFichaPlaca", {{"PLACA", "REV0003"}});
    ASSERT_EQ(placa.rows.size(), 1u);
    DataPacket veiculos = c->GetRecords(kConCac, "dspConVeiculoCliente", {{"Cliente", 9410}});
    EXPECT_EQ(veiculos.rows.size(), 6u);
    // A client statement where the provider takes one; none where it does not.
    DataPacket livre = c->GetRecords(kConCac, "dspConAgenda", Json::object(),
                                     "select CONTATO from CAC_CONTATO where CONTATO between 9401 and 9404");
    EXPECT_EQ(livre.rows.size(), 4u);
    // This provider does not accept a client's statement, so the way of opening that worked just
    // above must fail here.
    EXPECT_THROW(c->GetRecords(kConCac, "dspDepartamento", Json::object(), "select * from GER_DEPARTAMENTO"),
                 ServerError);
}

TEST_F(ConsultasTest, RegistryProvidersMarkTheirKeys) {
    auto c = Sessao();
    DataPacket contato =
        c->GetRecords(kCACBD, "dspContato", Json::object(), "select * from CAC_CONTATO where CONTATO = 9401");
    ASSERT_EQ(contato.rows.size(), 1u);
    EXPECT_EQ(Flags(contato, "CONTATO"), kChave);
    // An ordinary column is written back but takes no part in finding the row, so it carries the
    // update flag alone.
    EXPECT_EQ(Flags(contato, "SITUACAO"), kAtualiza);
    // A key the handler needs and the statement lacks fails the open...
    EXPECT_THROW(c->GetRecords(kCACBD, "dspContato", Json::object(), "select EMPRESA, CONTATO from CAC_CONTATO"),
                 ServerError);
    // ... except in the saved-selection templates, where it is left out.
    DataPacket sel = c->GetRecords(kCACBD, "dspSalvaSelCliente");
    EXPECT_EQ(Flags(sel, "CLIENTE"), kChave);
    // A joined description is never written back.
    DataPacket conc =
        c->GetRecords(kCACBD, "dspRegVisConcorrente", Json::object(),
                      "select F.*, C.NOME from FAT_CLIENTE_CONCORRENTE F join FAT_CLIENTE C on C.CLIENTE = F.CLIENTE");
    EXPECT_EQ(Flags(conc, "CLIENTE_CONCORRENTE"), kChave);
    EXPECT_TRUE(Flags(conc, "NOME").empty());
    // A registry change written by key.
    Exec(*c,
         "insert into CAC_SELECAO (EMPRESA, REVENDA, PASTA_SELECAO, SELECAO, DES_SELECAO) values (1, 1, 0, 1, "
         "'Clientes antigos')");
    DataPacket mostra = c->GetRecords(kCACBD, "dspMostraSel");
    ASSERT_EQ(mostra.rows.size(), 1u);
    // The original carries "outro texto" while the table holds "Clientes antigos". The change is
    // still expected to go through, which shows that the row is found by its key and not by the
    // old values of other columns.
    const Json r = c->Provider(kCACBD, "dspMostraSel", "applyUpdates",
                               {{"delta",
                                 {{"fields", Json::array()},
                                  {"changes", Json::array({{{"state", "modify"},
                                                            {"original",
                                                             {{"EMPRESA", 1},
                                                              {"REVENDA", 1},
                                                              {"PASTA_SELECAO", 0},
                                                              {"SELECAO", 1},
                                                              {"DES_SELECAO", "outro texto"}}},
                                                            {"values", {{"DES_SELECAO", "Clientes de 2020"}}}}})}}},
                                {"maxErrors", -1}});
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(SqlText(*c, "select DES_SELECAO from CAC_SELECAO where SELECAO = 1"), "Clientes de 2020");
}

TEST_F(ConsultasTest, SmsProvidersReadAnInvoicesSalesmenAndServices) {
    auto c = Sessao();
    // Inserts the link between invoice and salesman that dspVendedor starts from; its six key
    // values are the same ones given as parameters below.
    Exec(*c,
         "insert into FAT_NOTAS_VENDEDOR (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
         "CONTADOR, VENDEDOR, TIPO_VENDEDOR) values (1, 1, 9451, '1', 'V21', 0, 942, 'V')");
    const Json nota{{"EMPRESA", 1}, {"REVENDA", 1},       {"NOTA", 9451},
                    {"SERIE", "1"}, {"TRANSACAO", "V21"}, {"CONTADOR", 0}};
    DataPacket vendedores = c->GetRecords(kSMS, "dspVendedor", nota);
    ASSERT_EQ(vendedores.rows.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(vendedores.rows[0][0]), 942);
    EXPECT_EQ(std::get<std::string_view>(vendedores.rows[0][1]), "Beatriz Showroom");

    // The provider keeps types 'E' and 'G', so in branch 1 code 9491 passes and 9492, a 'C', is
    // filtered out.
    Exec(*c, "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (1, 1, 9491, 'G')");
    Exec(*c, "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (1, 1, 9492, 'C')");
    // The same codes mean other types in branch 2: the order's lines take
    // those of their own branch.
    Exec(*c, "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (1, 2, 9491, 'E')");
    Exec(*c, "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (1, 2, 9492, 'G')");
    Exec(*c,
         "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, SERVICO, TIPO_SERVICO) values (1, 1, 9411, 1, "
         "9491)");
    Exec(*c,
         "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, SERVICO, TIPO_SERVICO) values (1, 1, 9411, 2, "
         "9492)");
    DataPacket servicos = c->GetRecords(kSMS, "dspServico", {{"EMPRESA", 1}, {"REVENDA", 1}, {"NRO_OS", 9411}});
    // One row proves the join on branch. Without it, service 1 would match 9491 in both branches
    // and service 2 would match 9492 in branch 2, giving three rows.
    ASSERT_EQ(servicos.rows.size(), 1u);
    for (std::size_t i = 0; i < servicos.fields.size(); ++i)
        if (servicos.fields[i].name == "SERVICO") EXPECT_EQ(std::get<std::int64_t>(servicos.rows[0][i]), 1);
    // This provider calls the order number NROOS, without the underscore that dspServico uses.
    DataPacket garantia = c->GetRecords(kSMS, "dspGarantia", {{"EMPRESA", 1}, {"REVENDA", 1}, {"NROOS", 9411}});
    ASSERT_EQ(garantia.rows.size(), 1u);
    // Every SMS provider takes the client's own statement.
    DataPacket proprio =
        c->GetRecords(kSMS, "dspCliente", Json::object(), "select NOME from FAT_CLIENTE where CLIENTE = 9410");
    // The statement sent takes the place of the stored one, so the CLIENTE parameter is not needed
    // and an empty object is passed.
    ASSERT_EQ(proprio.rows.size(), 1u);
}

}  // namespace
