// The mechanics' time clock on the suite's schedules: 361 (08:00-12:00 and
// 13:00-18:00, no breaks), 362 (the same with breaks 10:00-10:15 and
// 15:30-15:45) and the Saturday schedule 363 (08:00-12:00). Branch 1 keeps
// the demo clock parameters (no closing inside breaks, idle type "90");
// branch 2 closes inside breaks. 16/12/2026 is a Wednesday, 19/12/2026 a
// Saturday. Each test uses mechanics of its own.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pacote_teste.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

// Drives the workshop module's clock methods through client sessions and checks both their answers
// and the rows they leave in the database. The fixture statements run once for the whole suite, so
// rows written by one test stay in the database the later tests use. A test opens a session,
// records entries with Grava and reads them back with Dia, Int and Texto. An entry has to be
// opened by one call before a second call with the same start can close it. Mechanics are kept
// apart between tests, but order 3601 is shared by several of them.
constexpr const char* kOficina = "TdmOficinaServer";

// Returns the statements in the order they are to run: the fixed rows first, then 2 branches times
// 59 mechanics, 118 inserts. The calendar rows are upserts matched on company, branch and date, so
// a day that already has a row takes the type given here instead of gaining a second row.
std::vector<std::string> Fixture() {
    std::vector<std::string> sql{
        "insert into OFI_HORARIO_MECANICO (EMPRESA, REVENDA, HORARIO_OFICINA, INICIO_TURNO1, FINAL_TURNO1, "
        "INICIO_TURNO2, FINAL_TURNO2) values (1, 1, 361, '08:00', '12:00', '13:00', '18:00')",
        "insert into OFI_HORARIO_MECANICO (EMPRESA, REVENDA, HORARIO_OFICINA, INICIO_TURNO1, FINAL_TURNO1, "
        "INICIO_TURNO2, FINAL_TURNO2, INICIO_INTERVALO1, FINAL_INTERVALO1, INICIO_INTERVALO2, FINAL_INTERVALO2) "
        "values (1, 1, 362, '08:00', '12:00', '13:00', '18:00', '10:00', '10:15', '15:30', '15:45')",
        "insert into OFI_HORARIO_MECANICO (EMPRESA, REVENDA, HORARIO_OFICINA, INICIO_TURNO1, FINAL_TURNO1) values "
        "(1, 1, 363, '08:00', '12:00')",
        "insert into OFI_HORARIO_MECANICO (EMPRESA, REVENDA, HORARIO_OFICINA, INICIO_TURNO1, FINAL_TURNO1, "
        "INICIO_TURNO2, FINAL_TURNO2) values (1, 2, 361, '08:00', '12:00', '13:00', '18:00')",
        "insert into OFI_HORARIO_MECANICO (EMPRESA, REVENDA, HORARIO_OFICINA, INICIO_TURNO1, FINAL_TURNO1, "
        "INICIO_TURNO2, FINAL_TURNO2, INICIO_INTERVALO1, FINAL_INTERVALO1, INICIO_INTERVALO2, FINAL_INTERVALO2) "
        "values (1, 2, 362, '08:00', '12:00', '13:00', '18:00', '10:00', '10:15', '15:30', '15:45')",
        "insert into OFI_PARAMETRO_CDT (EMPRESA, REVENDA, TIPO_SERVICO, SITUACAO_ULTIMO_CDT, DATA_ULTIMO_CDT, "
        "FECHAR_SERVICO_LANCHE, ATUALIZAR_SERVICO_PELO_CDT, USA_RATEIO_MULT_SERV) values (1, 2, '90', 'A', "
        "'2026-12-14', 'S', 'N', 'N')",
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2026-12-16', '1') "
        "matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2026-12-19', '2') "
        "matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2026-12-20', 'N') "
        "matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2026-12-21', 'X') "
        "matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        // Order 3601 of the demo reception 6101.
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, DTA_EMISSAO) values (1, 1, 3601, 6101, "
        "'2026-12-16')",
        // A night-shift entry that starts in the day's first minute, and one
        // still open that starts in its last minute.
        "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, SECAO_OFICINA, TIPO_SERVICO, "
        "HORA_REAL, TIPO_HORA, DTA_ENCERRAMENTO, SITUACAO) values (1, 1, 3604, '2026-12-16 00:00:30', 1, 1, '1', "
        "1.99, 'N', '2026-12-16 02:00:00', 'F')",
        "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, SECAO_OFICINA, TIPO_SERVICO, "
        "HORA_REAL, TIPO_HORA, SITUACAO) values (1, 1, 3605, '2026-12-16 23:59:30', 1, 1, '1', 0, 'N', 'A')",
    };
    // Mechanics 3601 to 3659 on schedule 361 in both branches; 3602 on 362,
    // 3603 with the Saturday schedule; 3609 without schedule.
    for (int revenda : {1, 2})
        for (int m = 3601; m <= 3659; ++m) {
            // The text goes into the SQL unquoted, so "null" becomes a real NULL. Mechanic 3620
            // needs schedule 362 as well as 3602, because the worked day below expects the breaks
            // at 10:00 and 15:30 to be cut out.
            const std::string horario = m == 3609 ? "null" : (m == 3602 || m == 3620) ? "362" : "361";
            // Mechanics without a Saturday schedule are expected to fall back to the weekday one.
            // Of the two Saturday cases in the real-hours table, 3603 tests the Saturday schedule
            // itself and 3601 the fallback.
            const std::string sabado = m == 3603 ? "363" : "null";
            // CDT_ABERTO starts as 'N' for all of them, even for 3605, whose entry above is still
            // open. PossuiServicoAberto is expected to answer true for 3605 all the same, so its
            // answer cannot rest on this flag alone.
            sql.push_back("insert into OFI_MECANICO (EMPRESA, REVENDA, MECANICO, NOME, HORARIO_OFICINA, "
                          "HORARIO_OFICINA_SAB, CDT_ABERTO) values (1, " +
                          std::to_string(revenda) + ", " + std::to_string(m) + ", 'Mecânico " + std::to_string(m) +
                          "', " + horario + ", " + sabado + ", 'N')");
        }
    return sql;
}

// The helpers report a failed expectation but do not stop the test, so the tests wrap the calls
// they depend on in ASSERT_TRUE.
class PontoTest : public dms::testing::ModuleSuite {
public:
    // Hides the base class's function of the same name, which is why the base one is called with
    // its class name. The callback gets the database name and adds this suite's rows to it.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, Fixture()); });
    }

protected:
    // The session is set to company 1, branch 1. The clock calls also pass company and branch as
    // arguments, which lets one session run the branch 2 cases without switching.
    std::unique_ptr<Client> Oficina() {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }

    // One GravaCDT call with the usual defaults.
    struct Cdt {
        // Callers fill these fields with designated initializers, which C++ accepts only in
        // declaration order. Moving a field here stops the calls that name it together with its
        // neighbours from compiling.
        int revenda = 1;
        int mecanico = 0;
        // Left at 0, the server picks the number when opening: three openings at one start end
        // with sequence 3. A close may leave it at 0 too, as most tests here do. The concurrency
        // test sets 1 so that both sessions ask for the same number.
        int sequencia = 0;
        int nroOS = 0;
        int solicitacao = 0;
        int lancamento = 0;
        int servico = 0;
        double padrao = 0, cobrada = 0, valor = 0;
        std::string tipoHora = "N";
        // Left unset by the calls that open an entry; the calls that close one pass "A", the state
        // the open entry has in the table.
        std::string situacao;
        // Together with the mechanic, this start identifies the entry to close, so a close must
        // repeat the start of its opening exactly.
        std::string inicio;
        std::string fim = "30/12/1899";
        // In these tests gravarServico creates an order line for the entry, segueServicos leaves
        // out the filling of the gap before it, manterAberto keeps the order line unfinished after
        // a close, and alterarServico carries changed hours and value to the lines.
        bool gravarServico = false, segueServicos = false, manterAberto = false, alterarServico = false;
    };
    // The arguments are positional, and the four flags go out as gravar, alterar, segue, manter,
    // which is not their order in the struct. Swapping two of them would still compile, since all
    // are bool. A refusal by answer comes back as false, while a server error leaves as an
    // exception.
    static bool Grava(Client& c, const Cdt& k) {
        return c
            .Call(kOficina, "GravaCDT",
                  {1, k.revenda, k.mecanico, k.sequencia, k.nroOS, k.solicitacao, k.lancamento, 1, k.servico, 0, 0.0,
                   k.padrao, k.cobrada, k.valor, "1", k.tipoHora, "", k.situacao, "Serviço do relógio", "obs",
                   k.inicio, k.fim, k.gravarServico, k.alterarServico, k.segueServicos, k.manterAberto,
                   nullptr})
            .result.get<bool>();
    }

    // The mechanic's entries of 16/12/2026 as "hh:nn-hh:nn TYPE HOURS STATE",
    // in order of start and sequence (an open entry ends in "--:--").
    static std::vector<std::string> Dia(Client& c, int mecanico, int revenda = 1, const char* dia = "2026-12-16") {
        std::vector<std::string> linhas;
        // Reads through the session's own module object in this process instead of a client call,
        // so that several rows can be fetched with one query.
        auto* m = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c.SessionId(), kOficina);
        EXPECT_NE(m, nullptr);
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // one. The null case is therefore reported above and ends here with an empty list.
        if (!m) return linhas;
        // Characters 12 to 16 of the timestamp text are the hours and minutes: "2026-12-16
        // 08:10:00" gives "08:10". Seconds are lost, so an entry from 00:00:30 would show as
        // 00:00. Rows are chosen by the date of their start, whatever day they end on.
        InSession(c.SessionId(), [&] {
            for (const auto& r :
                 m->Db()
                     .Query("select substring(cast(DTA_INICIO as varchar(24)) from 12 for 5) || '-' || "
                            "coalesce(substring(cast(DTA_ENCERRAMENTO as varchar(24)) from 12 for 5), '--:--') || ' ' "
                            "|| TIPO_SERVICO || ' ' || cast(HORA_REAL as varchar(20)) || ' ' || SITUACAO from OFI_CDT "
                            "where EMPRESA = 1 and REVENDA = :Revenda and MECANICO = :Mecanico and cast(DTA_INICIO as "
                            "date) = cast(:Dia as date) order by DTA_INICIO, SEQUENCIA",
                            {{"Revenda", revenda}, {"Mecanico", mecanico}, {"Dia", dia}})
                     .Rows())
                linhas.push_back(r[0].AsString());
        });
        return linhas;
    }
    static int Int(Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    static std::string Texto(Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLString", {sql}).result.get<std::string>();
    }
};

using Linhas = std::vector<std::string>;

TEST_F(PontoTest, DayTypesRealHoursAndHourTypes) {
    auto c = Oficina();
    // The calendar types seeded above map to the answers in turn: '1' gives 1, '2' gives 2, 'N'
    // gives 3 and the unknown 'X' gives 0. The last date has no row in the fixture and gives 0 as
    // well.
    const std::vector<std::pair<const char*, int>> dias{
        {"16/12/2026", 1}, {"19/12/2026", 2}, {"20/12/2026", 3}, {"21/12/2026", 0}, {"22/12/2030", 0}};
    for (const auto& [dia, tipo] : dias) EXPECT_EQ(Answer(*c, kOficina, "VerificaDiaUtil", {dia}), tipo) << dia;

    struct Horas {
        int mecanico;
        const char* de;
        const char* ate;
        double horas;
    };
    // From 10:00 to 15:00 is 5 hours, less the shift change from 12:00 to 13:00 makes 4. A start
    // at 12:30, inside the change, loses nothing: 2.5 hours remain. From 09:00 to 17:00 on
    // schedule 362 is 8 hours, less 1 and twice 0.25, which makes 6.5.
    const std::vector<Horas> horas{
        {3601, "16/12/2026 10:00", "16/12/2026 15:00", 4.00},
        {3601, "16/12/2026 12:30", "16/12/2026 15:00", 2.50},
        {3601, "16/12/2026 08:00", "16/12/2026 08:10", 0.17},
        {3602, "16/12/2026 09:00", "16/12/2026 11:00", 1.75},   // less the first break
        {3602, "16/12/2026 09:00", "16/12/2026 17:00", 6.50},   // both breaks and the shift change
        {3603, "19/12/2026 10:00", "19/12/2026 15:00", 5.00},   // Saturday schedule: no shift change
        {3601, "19/12/2026 10:00", "19/12/2026 15:00", 4.00},   // no Saturday schedule: the weekday one
        {3609, "16/12/2026 10:00", "16/12/2026 15:00", 5.00},   // no schedule: nothing subtracted
    };
    // The comparison allows just a few units in the last place, so it holds only if the server
    // rounds to two decimals: 10 minutes must come back as 0.17, not as 0.1667.
    for (const Horas& h : horas)
        EXPECT_DOUBLE_EQ(Answer(*c, kOficina, "CalculaHoraReal", {1, 1, h.mecanico, h.de, h.ate}).get<double>(),
                         h.horas)
            << h.mecanico << " " << h.de;

    // The weekday schedule on every day, compared to the minute.
    const std::vector<std::tuple<int, const char*, bool>> tipos{
        {3603, "19/12/2026 15:00", true}, {3603, "19/12/2026 18:00:59", true}, {3603, "19/12/2026 18:01", false},
        {3601, "16/12/2026 07:59", false}, {3609, "16/12/2026 10:00", false}};
    // Mechanic 3603 at 15:00 on a Saturday counts as normal time although the Saturday schedule
    // ends at 12:00. The end of the shift is inclusive to the whole minute, so 18:00:59 is still
    // normal and 18:01 is not. Without a schedule there is no normal time.
    for (const auto& [mecanico, hora, normal] : tipos)
        EXPECT_EQ(Answer(*c, kOficina, "BuscaTipoHora", {1, 1, mecanico, hora}), normal) << mecanico << " " << hora;
}

TEST_F(PontoTest, ValidHoursFollowTheScheduleBreaksAndClosingInsideBreaks) {
    auto c = Oficina();
    struct Caso {
        int revenda;
        int mecanico;
        const char* inicio;
        const char* fim;
        bool valido;
    };
    // Cases with the end 30/12/1899 have no end and test the start alone. The pairs that differ in
    // branch only use the same mechanic, schedule and times, so the different answer comes from
    // the branch's FECHAR_SERVICO_LANCHE parameter, 'S' in branch 2.
    const std::vector<Caso> casos{
        // A start at the break's end is inside the break; a minute later is not.
        {1, 3602, "16/12/2026 10:15", "30/12/1899", false},
        {1, 3602, "16/12/2026 10:16", "30/12/1899", true},
        {1, 3602, "16/12/2026 08:00", "30/12/1899", true},
        // Ends inside the first break or the shift change: only where the
        // branch closes inside breaks (branch 2).
        {1, 3602, "16/12/2026 09:00", "16/12/2026 10:05", false},
        {2, 3602, "16/12/2026 09:00", "16/12/2026 10:05", true},
        {1, 3601, "16/12/2026 09:00", "16/12/2026 12:30", false},
        {2, 3601, "16/12/2026 09:00", "16/12/2026 12:30", true},
        // Saturday: the Saturday schedule has no afternoon; without one the
        // weekday schedule applies.
        {1, 3603, "19/12/2026 14:00", "30/12/1899", false},
        {1, 3601, "19/12/2026 14:00", "30/12/1899", true},
        // Extra hours outside the shifts, and any time without a schedule.
        {1, 3601, "16/12/2026 19:00", "16/12/2026 20:00", true},
        {1, 3609, "16/12/2026 03:00", "16/12/2026 04:00", true},
        // Inside a closed entry (00:00:30 to 02:00).
        {1, 3604, "16/12/2026 01:00", "30/12/1899", false},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(Answer(*c, kOficina, "HorarioValido", {1, k.revenda, k.mecanico, k.inicio, k.fim}), k.valido)
            << k.revenda << " " << k.mecanico << " " << k.inicio << " " << k.fim;

    // Without an end only an entry that starts at the same moment counts.
    EXPECT_EQ(Answer(*c, kOficina, "HorarioDisponivel", {1, 1, 3604, "16/12/2026 00:00:30", "30/12/1899"}), false);
    // The seeded entry ended at 02:00, and no entry starts at 03:00.
    EXPECT_EQ(Answer(*c, kOficina, "HorarioDisponivel", {1, 1, 3604, "16/12/2026 03:00", "30/12/1899"}), true);
    // With an end given, the whole span is compared. This one begins the evening before and runs
    // into the entry that starts at 00:00:30, so it is taken even though its own start is free.
    EXPECT_EQ(Answer(*c, kOficina, "HorarioDisponivel", {1, 1, 3604, "15/12/2026 23:00", "16/12/2026 01:00"}), false);
}

TEST_F(PontoTest, TheDaysMainLineSeesTheFirstAndLastMinuteOfTheDay) {
    auto c = Oficina();
    // The answer comes back in three places: the result is the end of the entry, parameter 3 its
    // state, and parameter 4, sent as the day alone, returns as the exact start with its seconds.
    auto r = c->Call(kOficina, "BuscaUltimoCDT", {1, 1, 3604, "", "16/12/2026"});
    EXPECT_EQ(r.result, "16/12/2026 02:00:00");
    EXPECT_EQ(r.params[3], "F");
    EXPECT_EQ(r.params[4], "16/12/2026 00:00:30");
    // A day whose last entry is closed answers 2 and one with an open entry answers 1. The entry
    // of 3605 starts at 23:59:30, so a day range that stopped at 23:59:00 would miss it.
    EXPECT_EQ(Answer(*c, kOficina, "SituacaoUltimoCDT", {1, 1, 3604, "16/12/2026"}), 2);
    EXPECT_EQ(Answer(*c, kOficina, "SituacaoUltimoCDT", {1, 1, 3605, "16/12/2026"}), 1);
    EXPECT_EQ(Answer(*c, kOficina, "PossuiServicoAberto", {1, 1, 3605}), true);
    EXPECT_EQ(Answer(*c, kOficina, "PossuiServicoAberto", {1, 1, 3606}), false);

    // No entry: the day plus the start of the first shift; zero without a
    // schedule; the arguments stay as they came.
    r = c->Call(kOficina, "BuscaUltimoCDT", {1, 1, 3606, "x", "17/12/2026"});
    EXPECT_EQ(r.result, "17/12/2026 08:00:00");
    EXPECT_EQ(r.params[3], "x");
    EXPECT_EQ(r.params[4], "17/12/2026");
    // Mechanic 3609 has no schedule and so no first shift to start from; the result is the zero
    // date even though a day was given.
    EXPECT_EQ(c->Call(kOficina, "BuscaUltimoCDT", {1, 1, 3609, "", "17/12/2026"}).result, "30/12/1899");

    // The branch's last day (14/12, open) decides for a day without entries;
    // a branch without parameters answers 0.
    EXPECT_EQ(Answer(*c, kOficina, "SituacaoUltimoCDT", {1, 1, 3606, "14/12/2026"}), 2);
    EXPECT_EQ(Answer(*c, kOficina, "SituacaoUltimoCDT", {1, 3, 3606, "16/12/2026"}), 0);
}

TEST_F(PontoTest, OpeningFillsIdleTimeAndBreaksSinceThePreviousEntry) {
    auto c = Oficina();
    // First entry of the day at 08:10: idle 08:00-08:10.
    ASSERT_TRUE(Grava(*c, {.mecanico = 3610, .inicio = "16/12/2026 08:10"}));
    // The idle row runs from the start of the first shift to the new entry: 10 minutes, 0.17
    // hours. It is written closed by the same call that opens the entry, and the open entry has 0
    // hours until its close.
    EXPECT_EQ(Dia(*c, 3610), (Linhas{"08:00-08:10 90 0.17 F", "08:10---:-- 1 0.00 A"}));
    EXPECT_EQ(Texto(*c, "select CDT_ABERTO from OFI_MECANICO where EMPRESA = 1 and REVENDA = 1 and MECANICO = 3610"),
              "S");
    ASSERT_TRUE(Grava(*c, {.mecanico = 3610, .situacao = "A", .inicio = "16/12/2026 08:10",
                           .fim = "16/12/2026 11:30"}));
    // After 11:30 a start at 13:20: idle, break, idle, then the entry.
    ASSERT_TRUE(Grava(*c, {.mecanico = 3610, .inicio = "16/12/2026 13:20"}));
    // The gap from 11:30 to 13:20 is split where the shift ends and starts: 30 idle minutes, the
    // break of 60, then 20 idle minutes, 110 in all. The break is stored as a row of type LANCHE,
    // apart from the idle type 90.
    EXPECT_EQ(Dia(*c, 3610), (Linhas{"08:00-08:10 90 0.17 F", "08:10-11:30 1 3.33 F", "11:30-12:00 90 0.50 F",
                                     "12:00-13:00 LANCHE 1.00 F", "13:00-13:20 90 0.33 F", "13:20---:-- 1 0.00 A"}));

    // Following on directly: only the entry.
    ASSERT_TRUE(Grava(*c, {.mecanico = 3611, .inicio = "16/12/2026 08:00"}));
    // The close needs no idle row of its own, and since the entry began with the shift at 08:00
    // there was none to write at the opening either.
    ASSERT_TRUE(Grava(*c, {.mecanico = 3611, .situacao = "A", .inicio = "16/12/2026 08:00",
                           .fim = "16/12/2026 11:30"}));
    ASSERT_TRUE(Grava(*c, {.mecanico = 3611, .inicio = "16/12/2026 13:20", .segueServicos = true}));
    // segueServicos leaves out the break as well as the idle time: nothing is recorded between
    // 11:30 and 13:20, the same gap that gave three rows for mechanic 3610.
    EXPECT_EQ(Dia(*c, 3611), (Linhas{"08:00-11:30 1 3.50 F", "13:20---:-- 1 0.00 A"}));

    // Extra hours: no idle time whatever the gap.
    ASSERT_TRUE(Grava(*c, {.mecanico = 3612, .tipoHora = "E", .inicio = "16/12/2026 19:00"}));
    EXPECT_EQ(Dia(*c, 3612), (Linhas{"19:00---:-- 1 0.00 A"}));

    // Several entries at one start take the next sequences.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Grava(*c, {.mecanico = 3613, .inicio = "16/12/2026 09:00"}));
    // The filter on the start keeps out the idle row from 08:00 to 09:00, which has a sequence of
    // its own. The second and third openings are accepted while the first entry is still open.
    EXPECT_EQ(Int(*c, "select max(SEQUENCIA) from OFI_CDT where MECANICO = 3613 and DTA_INICIO = '2026-12-16 09:00'"),
              3);

    // A close without an end is refused and changes nothing.
    EXPECT_THROW(Grava(*c, {.mecanico = 3612, .tipoHora = "E", .situacao = "A", .inicio = "16/12/2026 19:00"}),
                 dms::client::ServerError);
    EXPECT_EQ(Dia(*c, 3612), (Linhas{"19:00---:-- 1 0.00 A"}));
}

TEST_F(PontoTest, ClosingCutsTheEntryAtTheShiftChange) {
    auto c = Oficina();
    struct Caso {
        int revenda;
        int mecanico;
        const char* fim;
        Linhas dia;
    };
    // Mechanics 3614 and 3615 exist in both branches, and their rows are read per branch, so a
    // case does not disturb its twin. In branch 2 an end at 12:20 lies 20 minutes into the change
    // and becomes 13:20, 20 minutes after it. In branch 1 the same end stays, and 10:00 to 12:20
    // is stored as one piece of 2.33 hours.
    const std::vector<Caso> casos{
        {1, 3614, "16/12/2026 15:00",
         {"08:00-10:00 90 2.00 F", "10:00-12:00 1 2.00 F", "12:00-13:00 LANCHE 1.00 F", "13:00-15:00 1 2.00 F"}},
        // Closing inside the shift change moves the end past it (branch 2).
        {2, 3614, "16/12/2026 12:20",
         {"08:00-10:00 90 2.00 F", "10:00-12:00 1 2.00 F", "12:00-13:00 LANCHE 1.00 F", "13:00-13:20 1 0.33 F"}},
        {1, 3615, "16/12/2026 12:20", {"08:00-10:00 90 2.00 F", "10:00-12:20 1 2.33 F"}},
        // At the end of the shift change: back to its start, no cut.
        {2, 3615, "16/12/2026 13:00", {"08:00-10:00 90 2.00 F", "10:00-12:00 1 2.00 F"}},
    };
    // Each case opens at 10:00 on an empty day, so the first expected row is the 2 idle hours
    // since 08:00.
    for (const Caso& k : casos) {
        SCOPED_TRACE(::testing::Message() << k.revenda << " " << k.mecanico << " " << k.fim);
        ASSERT_TRUE(Grava(*c, {.revenda = k.revenda, .mecanico = k.mecanico, .inicio = "16/12/2026 10:00"}));
        ASSERT_TRUE(Grava(*c, {.revenda = k.revenda, .mecanico = k.mecanico, .situacao = "A",
                               .inicio = "16/12/2026 10:00", .fim = k.fim}));
        EXPECT_EQ(Dia(*c, k.mecanico, k.revenda), k.dia);
        // The mechanic's record must take the end as finally stored, not as requested. For branch
        // 1 both are the same, so the expected text is cut from the request: "16/12/2026 15:00"
        // from position 11 gives "15:00". For branch 2 it is the moved end, 13:20 or 12:00.
        EXPECT_EQ(Texto(*c, "select CDT_ABERTO || ' ' || substring(cast(ULTIMO_CDT_FECHADO as varchar(24)) from 12 "
                            "for 5) from OFI_MECANICO where EMPRESA = 1 and REVENDA = " +
                                std::to_string(k.revenda) + " and MECANICO = " + std::to_string(k.mecanico)),
                  std::string("N ") + (k.revenda == 1 ? std::string(k.fim).substr(11, 5)
                                                      : (k.mecanico == 3614 ? "13:20" : "12:00")));
    }
}

TEST_F(PontoTest, TheWorkedDayOfTheGuide) {
    // Schedule 362: breaks 10:00-10:15 and 15:30-15:45.
    auto c = Oficina();
    // The pairs must stay in time order, because each opening fills the gap since the entry before
    // it. The second spans the morning break and the third the afternoon one, so both are cut when
    // they are closed.
    const std::vector<std::pair<const char*, const char*>> entradas{
        {"08:10", "09:40"}, {"09:50", "11:00"}, {"13:20", "16:00"}};
    for (const auto& [de, ate] : entradas) {
        const std::string inicio = std::string("16/12/2026 ") + de;
        ASSERT_TRUE(Grava(*c, {.mecanico = 3620, .inicio = inicio}));
        ASSERT_TRUE(Grava(*c, {.mecanico = 3620, .situacao = "A", .inicio = inicio,
                               .fim = std::string("16/12/2026 ") + ate}));
    }
    // The rows join without a gap from 08:00 to 16:00. The entry from 09:50 to 11:00 becomes 10
    // minutes of work, 15 of break and 45 of work. Hours are rounded row by row, so they add up to
    // 8.01 instead of 8; a check on the total would have to allow for that.
    EXPECT_EQ(Dia(*c, 3620),
              (Linhas{"08:00-08:10 90 0.17 F", "08:10-09:40 1 1.50 F", "09:40-09:50 90 0.17 F",
                      "09:50-10:00 1 0.17 F", "10:00-10:15 LANCHE 0.25 F", "10:15-11:00 1 0.75 F",
                      "11:00-12:00 90 1.00 F", "12:00-13:00 LANCHE 1.00 F", "13:00-13:20 90 0.33 F",
                      "13:20-15:30 1 2.17 F", "15:30-15:45 LANCHE 0.25 F", "15:45-16:00 1 0.25 F"}));
}

TEST_F(PontoTest, TwoSequencesOnTwoLinesCloseWithTheirOwnChargedHours) {
    auto c = Oficina();
    ASSERT_TRUE(Grava(*c, {.mecanico = 3616, .nroOS = 3601, .servico = 101, .padrao = 1.5, .cobrada = 1.5,
                           .valor = 100, .inicio = "16/12/2026 10:00", .gravarServico = true}));
    ASSERT_TRUE(Grava(*c, {.mecanico = 3616, .nroOS = 3601, .servico = 102, .padrao = 2, .cobrada = 2, .valor = 80,
                           .inicio = "16/12/2026 10:00", .gravarServico = true}));
    // The order number in the filter is needed because the idle row from 08:00 to 10:00 belongs to
    // the same mechanic and may carry sequence 1 too, with no order. Sequence 2 exists once at
    // this point and needs no such filter.
    const int l1 = Int(*c, "select NRO_LANCAMENTO from OFI_CDT where MECANICO = 3616 and SEQUENCIA = 1 and NRO_OS = 3601");
    const int l2 = Int(*c, "select NRO_LANCAMENTO from OFI_CDT where MECANICO = 3616 and SEQUENCIA = 2");
    // Both entries have the same order, mechanic and start, yet each must get an order line of its
    // own; the checks below tell the services apart by these numbers.
    ASSERT_NE(l1, l2);
    // The lines went to the contact's first request of the type, in execution.
    EXPECT_EQ(Texto(*c, "select SITUACAO || ' ' || NRO_SOLICITACAO || ' ' || MECANICO from OFI_SERVICO_OS where "
                        "NRO_OS = 3601 and NRO_LANCAMENTO = " + std::to_string(l1)),
              "E 1 3616");

    ASSERT_TRUE(Grava(*c, {.mecanico = 3616, .sequencia = 1, .nroOS = 3601, .lancamento = l1, .servico = 101,
                           .padrao = 1.5, .cobrada = 1.5, .valor = 100, .situacao = "A", .inicio = "16/12/2026 10:00",
                           .fim = "16/12/2026 15:00"}));
    // The close names sequence 1 alone, but both sequences end at 15:00 and both are cut at the
    // change. The idle row and the break appear once, since they belong to the mechanic's day and
    // not to a service.
    EXPECT_EQ(Dia(*c, 3616), (Linhas{"08:00-10:00 90 2.00 F", "10:00-12:00 1 2.00 F", "10:00-12:00 1 2.00 F",
                                     "12:00-13:00 LANCHE 1.00 F", "13:00-15:00 1 2.00 F", "13:00-15:00 1 2.00 F"}));
    // Only the latest piece of each service keeps its charged hours, so each
    // line finishes with its own 1.5 and 2 hours, not twice as much.
    const auto linha = [&](int l) {
        return Texto(*c, "select SITUACAO || ' ' || cast(QUANTIDADE as varchar(20)) from OFI_SERVICO_OS where NRO_OS "
                         "= 3601 and NRO_LANCAMENTO = " + std::to_string(l));
    };
    EXPECT_EQ(linha(l1), "F 1.5000");
    EXPECT_EQ(linha(l2), "F 2.0000");
    // Six rows exist for this mechanic: four pieces of work, the idle row and the break. The two
    // morning pieces are set to 0 and the two afternoon pieces keep 1.5 and 2. A NULL would not be
    // counted either, as a comparison with NULL is not true in SQL.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_CDT where MECANICO = 3616 and HORA_COBRADA <> 0"), 2);
    // One change record per zeroed column.
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_CADASTROS_ITENS where CAMPO = 'HORA_COBRADA' and VALOR_ATUAL = "
                      "'0' and CONTEUDO_CHAVE = '3601'"),
              2);
    // These dates belong to the shared order 3601. By default googletest runs the tests of a suite
    // in the order they are written, so here mechanic 3616 is the first to have clocked on it.
    // Later tests start entries at 09:00 on the same order, so moving this test behind them may
    // change what it reads.
    EXPECT_EQ(Texto(*c, "select cast(cast(DTA_EFETIVA_INI_SERVICO as time) as varchar(13)) || ' ' || "
                        "cast(cast(DTA_CONCLUSAO as date) as varchar(10)) from OFI_ORDEM_SERVICO where NRO_OS = 3601"),
              "10:00:00.0000 2026-12-16");
}

TEST_F(PontoTest, AnEditAtTheCloseUpdatesHoursOrderAndRequestLines) {
    auto c = Oficina();
    ASSERT_TRUE(Grava(*c, {.mecanico = 3621, .nroOS = 3601, .servico = 101, .padrao = 1, .cobrada = 1, .valor = 50,
                           .inicio = "16/12/2026 09:00", .gravarServico = true}));
    const int l = Int(*c, "select NRO_LANCAMENTO from OFI_CDT where MECANICO = 3621 and NRO_OS = 3601");
    // Charged hours go from 1 to 2.5 and the value from 50 to 70 in the same call that closes the
    // entry. alterarServico asks for the lines to follow, and manterAberto keeps the service from
    // being finished.
    ASSERT_TRUE(Grava(*c, {.mecanico = 3621, .sequencia = 1, .nroOS = 3601, .lancamento = l, .servico = 101,
                           .padrao = 1, .cobrada = 2.5, .valor = 70, .situacao = "A", .inicio = "16/12/2026 09:00",
                           .fim = "16/12/2026 11:00", .manterAberto = true, .alterarServico = true}));
    // The real hours come from the clock, 09:00 to 11:00, and are not touched by the edited 2.5
    // charged hours.
    EXPECT_EQ(Dia(*c, 3621), (Linhas{"08:00-09:00 90 1.00 F", "09:00-11:00 1 2.00 F"}));
    const std::string linha = "NRO_OS = 3601 and NRO_LANCAMENTO = " + std::to_string(l);
    // The entry itself is closed, but its line stands at P, not at F as after the plain close in
    // the test before, because of manterAberto.
    EXPECT_EQ(Texto(*c, "select SITUACAO || ' ' || cast(QUANTIDADE as varchar(20)) || ' ' || cast(VAL_SERVICO as "
                        "varchar(20)) from OFI_SERVICO_OS where " + linha),
              "P 2.5000 70.00");
    // The request line has a number of its own, held by the order line in NRO_LANCAMENTO_SOL.
    // Joining on the order line's NRO_LANCAMENTO could hit another request line.
    EXPECT_EQ(Texto(*c, "select cast(q.QUANTIDADE as varchar(20)) || ' ' || cast(q.VAL_UNITARIO as varchar(20)) from "
                        "OFI_SERVICO_SOLICITADO q join OFI_SERVICO_OS s on s.CONTATO = q.CONTATO and "
                        "s.NRO_SOLICITACAO = q.NRO_SOLICITACAO and s.NRO_LANCAMENTO_SOL = q.NRO_LANCAMENTO where s.NRO_OS = "
                        "3601 and s.NRO_LANCAMENTO = " + std::to_string(l)),
              "2.5000 70.0000");
    // The old value '1' keeps out the change records other closes on this order leave, such as the
    // zeroing from 1.5 or 2 to '0'. The log holds the numbers without trailing zeros.
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_CADASTROS_ITENS where CAMPO = 'HORA_COBRADA' and "
                      "VALOR_ANTERIOR = '1' and VALOR_ATUAL = '2.5' and CONTEUDO_CHAVE = '3601'"),
              1);
}

TEST_F(PontoTest, DeletingTheOnlyEntryOfAClockMadeLineRemovesTheLine) {
    auto c = Oficina();
    ASSERT_TRUE(Grava(*c, {.mecanico = 3617, .nroOS = 3601, .servico = 101, .cobrada = 1, .valor = 50,
                           .inicio = "16/12/2026 09:00", .gravarServico = true}));
    const int l = Int(*c, "select NRO_LANCAMENTO from OFI_CDT where MECANICO = 3617 and NRO_OS = 3601");
    const std::string linha = "NRO_OS = 3601 and NRO_LANCAMENTO = " + std::to_string(l);
    // Read before the deletion, because the order line is what links to the request line and will
    // be gone afterwards.
    const int sol = Int(*c, "select NRO_LANCAMENTO_SOL from OFI_SERVICO_OS where " + linha);
    // A planning row for the line, written directly by the test, so that the deletion has one to
    // take along.
    ASSERT_TRUE(RunDml(*c, "insert into OFI_PROGRAMACAO_OFICINA (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO_OS, "
                           "MECANICO, SITUACAO) values (1, 1, 3601, " + std::to_string(l) + ", 3617, 'P')"));

    ASSERT_EQ(Answer(*c, kOficina, "ExcluiLancamentoCDT", {1, 1, 3617, 1, "16/12/2026 09:00", nullptr}), true);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_OS where " + linha), 0);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_MECANICO_SERVICO_OS where " + linha), 0);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_PROGRAMACAO_OFICINA where NRO_OS = 3601 and NRO_LANCAMENTO_OS = " +
                          std::to_string(l)),
              0);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = 6101 and NRO_SOLICITACAO = 1 and "
                      "NRO_LANCAMENTO = " + std::to_string(sol)),
              0);
    // The key of the deletion record is start, end, order and line. The entry was still open, so
    // its end is written as 00:00:00.
    const std::string chave = "16/12/2026 09:00-00:00:00 3601-" + std::to_string(l);
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_CADASTROS_ITENS i join GER_LOG_CADASTROS g on g.LOG_CADASTROS = "
                      "i.LOG_CADASTROS where g.TIPO_ALTERACAO = 'E' and g.TABELA = 'OFI_CDT' and i.CAMPO = 'CDT' and "
                      "i.VALOR_ATUAL = 'EXCLUIDO' and i.CONTEUDO_CHAVE = '" + chave + "'"),
              1);

    // The deletion record cannot be written (its next numbers are taken):
    // nothing is deleted and the answer is False.
    const int ultimo = Int(*c, "select max(LOG_CADASTROS) from GER_LOG_CADASTROS");
    // Takes the three numbers after the highest one: if that were 40, then 41, 42 and 43. The
    // record of the next deletion then meets a key already in use.
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(RunDml(*c, "insert into GER_LOG_CADASTROS (LOG_CADASTROS, EMPRESA, REVENDA, TABELA) values (" +
                                   std::to_string(ultimo + n) + ", 1, 1, 'OUTRA')"));
    EXPECT_EQ(Answer(*c, kOficina, "ExcluiLancamentoCDT", {1, 1, 3617, 1, "16/12/2026 08:00", nullptr}), false);
    // The idle row must still be there, which shows that the entry and its deletion record stand
    // or fall together.
    EXPECT_EQ(Dia(*c, 3617), Linhas{"08:00-09:00 90 1.00 F"});
    // The blocking rows have to go before the next step, which deletes the same idle entry and
    // needs a free log number to succeed.
    ASSERT_TRUE(RunDml(*c, "delete from GER_LOG_CADASTROS where TABELA = 'OUTRA'"));

    // An idle entry: only the entry, named with a zero end and no order.
    ASSERT_EQ(Answer(*c, kOficina, "ExcluiLancamentoCDT", {1, 1, 3617, 1, "16/12/2026 08:00", nullptr}), true);
    EXPECT_EQ(Dia(*c, 3617), Linhas{});
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_CADASTROS_ITENS where CONTEUDO_CHAVE = '16/12/2026 "
                      "08:00-00:00:00 0-0'"),
              1);
}

TEST_F(PontoTest, ServiceLinesAreWrittenTogetherOrNotAtAll) {
    auto c = Oficina();
    // No such order: False and nothing written.
    auto r = c->Call(kOficina, "GravaServico", {1, 1, 9999, 3618, 101, 1, 0, "1", "x", "", 1.0, 10.0, 0, false, nullptr});
    EXPECT_EQ(r.result, false);
    // Contact 0 is checked too, since without an order there is no contact to take, and a line
    // written all the same could carry 0.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_OS where NRO_OS = 9999 or CONTATO = 0"), 0);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = 0"), 0);
    // A service without labour row: the order line cannot be written, so
    // neither is the request line.
    const int antes = Int(*c, "select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = 6101");
    r = c->Call(kOficina, "GravaServico", {1, 1, 3601, 3618, 999, 1, 0, "1", "x", "", 1.0, 10.0, 0, false, nullptr});
    EXPECT_EQ(r.result, false);
    // Contact 6101 already has request lines from the demo data or from earlier tests, so the
    // count is compared with the one taken just before the call instead of with zero.
    EXPECT_EQ(Int(*c, "select count(*) from OFI_SERVICO_SOLICITADO where CONTATO = 6101"), antes);
    // Alone, all three rows.
    r = c->Call(kOficina, "GravaServico", {1, 1, 3601, 3618, 102, 7, 0, "1", "Amortecedor", "obs", 1.5, 90.0, 0, false,
                                           nullptr});
    ASSERT_EQ(r.result, true);
    // The argument at index 12 goes in as 0 and returns as the number of the new line. dump gives
    // a JSON number as bare digits, ready to be joined into the SQL.
    const std::string l = r.params[12].dump();
    // A line written without the clock stands at O, while one created by opening an entry stands
    // at E. The inner join gives no row if the mechanic's row is missing, so this one text checks
    // both tables. The 7 is the sixth argument of the call.
    EXPECT_EQ(Texto(*c, "select s.SITUACAO || ' ' || cast(s.QUANTIDADE as varchar(20)) || ' ' || m.EXECUTADO_SECAO "
                        "from OFI_SERVICO_OS s join OFI_MECANICO_SERVICO_OS m on m.NRO_OS = s.NRO_OS and "
                        "m.NRO_LANCAMENTO = s.NRO_LANCAMENTO where s.NRO_OS = 3601 and s.NRO_LANCAMENTO = " + l),
              "O 1.5000 7");
    for (const char* consulta : {"ItemPertenceContrato", "ServicoPertenceContrato", "PossuiRevisaoNaMedida"})
        EXPECT_EQ(c->Call(kOficina, consulta,
                          std::string(consulta) == "PossuiRevisaoNaMedida" ? Json{1, 1, 6101, 1}
                                                                           : Json{1, 1, 1, 6101, 1, 0})
                      .result,
                  false);
    EXPECT_EQ(c->Call(kOficina, "PossuiKitsContratados", {1, 1, 1, "CH", "x"}).params[4], "");
}

TEST_F(PontoTest, ConcurrentSessions) {
    // Two sessions record the same mechanic at the same start: one wins.
    {
        auto a = Oficina();
        auto b = Oficina();
        std::atomic<int> certos{0};
        std::vector<std::thread> t;
        // The pointer is captured by value because the loop variable changes while the first
        // thread may still be running. The rest is captured by reference and outlives the threads,
        // which are joined below.
        for (Client* c : {a.get(), b.get()})
            t.emplace_back([&, c] {
                // The losing session may be answered with False or with an error, and both count
                // as not recorded. An exception that left the thread's function would end the
                // whole test program.
                try {
                    if (Grava(*c, {.mecanico = 3619, .sequencia = 1, .inicio = "16/12/2026 09:00"})) ++certos;
                } catch (const std::exception&) {
                }
            });
        for (auto& x : t) x.join();
        EXPECT_EQ(certos.load(), 1);
        // One idle row and one open entry: the losing call must leave nothing behind, not even the
        // idle row that goes with an opening.
        EXPECT_EQ(Dia(*a, 3619), (Linhas{"08:00-09:00 90 1.00 F", "09:00---:-- 1 0.00 A"}));
    }
    // Eight sessions clock eight mechanics on one order: eight lines.
    std::vector<std::unique_ptr<Client>> sessoes;
    // The sessions are all opened on the main thread first, so that the threads run nothing but
    // the clock calls and overlap as much as possible.
    for (int i = 0; i < 8; ++i) sessoes.push_back(Oficina());
    std::atomic<int> certos{0};
    std::vector<std::thread> t;
    // The index is copied into each thread, giving it its own session and a mechanic from 3640 to
    // 3647. A client is therefore used by one thread at a time.
    for (int i = 0; i < 8; ++i)
        t.emplace_back([&, i] {
            if (Grava(*sessoes[i], {.mecanico = 3640 + i, .nroOS = 3601, .servico = 101, .cobrada = 1,
                                    .inicio = "16/12/2026 09:00", .gravarServico = true}))
                ++certos;
        });
    for (auto& x : t) x.join();
    EXPECT_EQ(certos.load(), 8);
    // Eight distinct numbers mean that no two sessions got the same line of the order, although
    // they asked at about the same time. The order filter leaves out the idle rows from 08:00 to
    // 09:00.
    EXPECT_EQ(Int(*sessoes[0], "select count(distinct NRO_LANCAMENTO) from OFI_CDT where MECANICO between 3640 and "
                               "3647 and NRO_OS = 3601"),
              8);
}

}  // namespace
