// The service advisor's desk as its client meets it: the warranty facts of a
// reception, the labour quantity sold, and the agenda grid of the advisors'
// reception slots with its marks, summary counters and filters.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "pacote_teste.h"
#include "../../src/oficina_ct/oficina_ct_server.h"

namespace {

using Json = nlohmann::json;
using namespace dms::oficina::teste;

// Runs the methods of TdmOficinaCTServer through a client session and checks their answers against
// a fixed set of database rows. The rows load once for the suite, so the tests share them, and the
// booking and the user link that tests add are taken out again at their end. Sessao opens the
// session, and Monta asks for one day's grid and unpacks it into an Agenda, whose helpers find
// cells by advisor number and slot name. GravaAgenda needs a grid and a slot length that Monta has
// already obtained. The last test reads the module's static description and uses neither session
// nor rows.
constexpr const char* kCT = "TdmOficinaCTServer";
// The nested braces make nlohmann build an object with the key $callback, not an array. Monta
// passes it as the last argument, and its lambda receives the messages.
const Json kCallback = {{"$callback", "cbPfMensagem"}};
// Sent for both the summary and the grid. A null that comes back still null shows that the server
// left the packet untouched.
const Json kResumoVazio = nullptr;

// Advisors ANA (9101) and BRUNO (9102) of department 901, schedule 91:
// 30-minute slots from 08:00 to 18:00 with a break from 12:00 to 12:15.
// ANA's bookings of Monday 04/01/2027; BRUNO is away from 16:00.
const std::vector<std::string> kFixture{
    "insert into GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO, IDENTIFICACAO) values (1, 1, 901, 'O')",
    "insert into OFI_HORARIO_RECEPCAO (EMPRESA, REVENDA, HORARIO_RECEPCAO, TEMPO_ATENDIMENTO, HORA_INICIO, HORA_FIM, "
    "INTERVALO1_INI, INTERVALO1_FIM) values (1, 1, 91, '1899-12-30 00:30', '1899-12-30 08:00', '1899-12-30 18:00', "
    "'1899-12-30 12:00', '1899-12-30 12:15')",
    "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, DEPARTAMENTO, ATIVO, HORARIO_RECEPCAO) values "
    "(1, 1, 9101, 'ANA CONSULTORA', 901, 'S', 91)",
    "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, DEPARTAMENTO, ATIVO, HORARIO_RECEPCAO, "
    "DTA_AUSENTE_INICIAL, DTA_AUSENTE_FINAL) values (1, 1, 9102, 'BRUNO CONSULTOR', 901, 'S', 91, "
    "'2027-01-04 16:00', '2027-01-05 00:00')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, SITUACAO, PLACA, DTA_AGENDAMENTO, "
    "DTA_TERMINO) values (1, 1, 99001, 9101, 1, 'ABC1234', '2027-01-04 09:00', '2027-01-04 10:00')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, SITUACAO, SITUACAO_AGENDAMENTO, "
    "PLACA, DTA_AGENDAMENTO, DTA_TERMINO) values (1, 1, 99002, 9101, 1, 'C', 'NSH0001', '2027-01-04 10:30', "
    "'2027-01-04 11:30')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, SITUACAO, PLACA, DTA_AGENDAMENTO, "
    "DTA_TERMINO, DTA_CONFIRMACAO_AGENDAMENTO) values (1, 1, 99003, 9101, 1, 'CFM0001', '2027-01-04 13:45', "
    "'2027-01-04 14:15', '2027-01-03 10:00')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, SITUACAO, PLACA, DTA_AGENDAMENTO, "
    "DTA_TERMINO, DTA_CONFIRMACAO_AGENDAMENTO, DTA_ENTRADA_VEICULO) values (1, 1, 99004, 9101, 1, 'CHG0001', "
    "'2027-01-04 14:15', '2027-01-04 14:45', '2027-01-03 10:00', '2027-01-04 14:10')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, SITUACAO, PLACA, DTA_AGENDAMENTO, "
    "DTA_TERMINO, DTA_CONFIRMACAO_AGENDAMENTO) values (1, 1, 99005, 9101, 1, 'OSX0001', '2027-01-04 14:45', "
    "'2027-01-04 15:15', '2027-01-03 10:00')",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO) values (1, 1, 99005, 99005)",
    // CARLA (9103, department 902): a booking without plate cancelled for a
    // reason, and one without plate nor reason.
    "insert into GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO, IDENTIFICACAO) values (1, 1, 902, 'O')",
    "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, DEPARTAMENTO, ATIVO, HORARIO_RECEPCAO) values "
    "(1, 1, 9103, 'CARLA CONSULTORA', 902, 'S', 91)",
    "insert into GER_MOTIVO (EMPRESA, REVENDA, MOTIVO, DES_MOTIVO) values (1, 1, 9105, 'CLIENTE DESISTIU')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, SITUACAO, MOTIVO_CANCELAMENTO_AGENDA, "
    "DTA_AGENDAMENTO, DTA_TERMINO) values (1, 1, 99020, 9103, 1, 9105, '2027-01-04 09:00', '2027-01-04 10:00')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, SITUACAO, DTA_AGENDAMENTO, "
    "DTA_TERMINO) values (1, 1, 99021, 9103, 1, '2027-01-04 11:00', '2027-01-04 11:30')",
    // A Sunday off with bookings blocked on days off.
    "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2027-01-03', 'F') matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
    "update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, BLOQ_DOMINGO_FERIADO) values (1, 1, 'S') "
    "matching (EMPRESA, REVENDA)",
    // Labour sold: order 99501, line 1 clocked twice by mechanic 1, line 2
    // never clocked, line 3 clocked by mechanics 1 and 2.
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, QUANTIDADE) values (1, 1, 99501, 1, 2)",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, QUANTIDADE) values (1, 1, 99501, 2, 3)",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, QUANTIDADE) values (1, 1, 99501, 3, 1.5)",
    "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, TIPO_SERVICO) "
    "values (1, 1, 1, '2027-01-04 08:00', 1, 99501, 1, 'I')",
    "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, TIPO_SERVICO) "
    "values (1, 1, 1, '2027-01-04 10:00', 1, 99501, 1, 'I')",
    "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, TIPO_SERVICO) "
    "values (1, 1, 1, '2027-01-04 13:00', 1, 99501, 3, 'G')",
    "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, TIPO_SERVICO) "
    "values (1, 1, 2, '2027-01-04 13:00', 1, 99501, 3, 'G')",
    // A reception with a warranty request, its model's term and first sale.
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO_OS) values (1, 1, 99001, 1, "
    "'G')",
    "insert into VEI_MODELO (EMPRESA, MODELO, PRAZO_GARANTIA) values (1, 'CTMOD', 36)",
    "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, DTA_PRIMEIRA_VENDA) values (1, 'CTCHASSI0000001', "
    "'2025-03-10')",
};

// Compared whole with the answer, so the \r\n pairs, the double spaces and the accents are all
// part of the expected text.
const std::string kSemConsultor =
    "Não foi encontrado nenhum consultor para a recepção da oficina. \r\n"
    "Verificar as seguintes configurações: \r\n"
    " \r\n"
    "1)Em [Faturamento - Cadastros - Vendedores - Cadastro Vendedores]: Deve possuir um horário de recepção e estar "
    "ativo. \r\n"
    " \r\n"
    "2)Em [Configuração - Cadastros - Departamentos]: O departamento do consultor deve estar como [Oficina] na "
    "identificação].  \r\n"
    " \r\n"
    "3)Em [Oficina - Cadastros - Horário - Atendimento da Recepção]: Deve possuir um [Tempo de Atendimento] "
    "informado. ";

// A built grid: its answer, packets and the callback messages.
struct Agenda {
    // Empty when the grid was built, otherwise the text that explains why there is none.
    std::string resposta;
    // Both stay null when the server returns no packet. The helpers below index them without a
    // check, so a test must first know that the grid was built.
    Json resumo, grade;
    // The slot length as text, in the form in which GravaAgenda takes it back.
    std::string tempo;
    // Callback texts in order of arrival, repeats included, which lets a test prove that a message
    // came once.
    std::vector<std::string> mensagens;

    // Names of the slot columns in grid order. A slot column is named after its starting time, so
    // the list is also the advisors' timetable.
    std::vector<std::string> Slots() const {
        std::vector<std::string> s;
        // Eight fixed columns come before the slots. Celula and the Sunday test rely on the same
        // offset, so a change in the fixed columns must reach all three.
        for (std::size_t i = 8; i < grade["fields"].size(); ++i) s.push_back(grade["fields"][i]["name"]);
        return s;
    }
    // Finds the row by the advisor number in column 2. The reference points into this Agenda's
    // grid and lasts no longer than it does.
    const Json& Linha(int vendedor) const {
        for (const Json& r : grade["rows"])
            if (r[2] == vendedor) return r;
        // An advisor missing from the grid fails the test here, instead of passing as an empty
        // cell.
        throw std::runtime_error("no row");
    }
    // Turns a slot name into a position and reads that cell of the advisor's row. For 09:30 the
    // position is 3, so the cell is at index 8 + 3 = 11.
    std::string Celula(int vendedor, const std::string& slot) const {
        const auto s = Slots();
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] == slot) return Linha(vendedor)[8 + i].get<std::string>();
        throw std::runtime_error("no slot " + slot);
    }
    // TOTAL_AGENDAMENTOS, NAO_COMPARECIDOS, COMPARECIDOS of an advisor.
    std::vector<int> Contadores(const std::string& consultor) const {
        // The summary is searched by advisor name in column 3, while the grid is searched by
        // number.
        for (const Json& r : resumo["rows"])
            if (r[3] == consultor) return {r[4].get<int>(), r[5].get<int>(), r[6].get<int>()};
        // An unknown name gives an empty vector, which differs from three zeros, so a missing
        // advisor is not mistaken for one without bookings.
        return {};
    }
};

// Holds what the agenda, labour and reception tests share: the loaded rows, an opened session and
// the call that builds a grid.
class OficinaCTTest : public dms::testing::ModuleSuite {
public:
    // GoogleTest calls this once before the suite's first test, not before each test, so a row
    // changed by one test is seen by the next unless it is put back.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // A session as the advisor's client opens it: general services first.
    // The session works in company 1, branch 1.
    static std::unique_ptr<dms::client::Client> Sessao() {
        auto c = Session({{"TdmGeralServer", {""}}, {kCT}});
        // The company, branch and user live in the server's module object, so they are set there
        // directly. ASSERT_NE needs a function that returns void: it leaves this lambda before a
        // null pointer is used, which it could not do in Sessao itself.
        InSession(c->SessionId(), [&] {
            auto* m = ModuloDaSessao<dms::TdmOficinaCTServer>(c->SessionId(), kCT);
            ASSERT_NE(m, nullptr);
            m->Aplicacao->SetEmpresa(1);
            m->Aplicacao->SetRevenda(1);
        });
        return c;
    }
    // The default department 901 holds ANA and BRUNO and keeps CARLA of 902 out. The date is day
    // first, so 04/01/2027 is 4 January.
    static Agenda Monta(dms::client::Client& c, const std::string& data, const std::string& departamento = "901",
                        const std::string& empresas = "", const std::string& vendedor = "",
                        bool horaAtual = false) {
        Agenda a;
        // The server writes its results into the arguments, so they are read back by position: 0
        // is the summary, 1 the grid and 2 the slot length. Inserting an argument before them
        // would shift the reads below.
        auto r = c.Call(kCT, "MontaAgendaConsultor",
                        {kResumoVazio, kResumoVazio, "", empresas, "", vendedor, departamento, data, horaAtual, kCallback},
                        [&](const std::string&, const Json& v) {
                            // Keeps the text and answers true, so that the server has a reply to
                            // its callback and can go on.
                            a.mensagens.push_back(v.get<std::string>());
                            return Json(true);
                        });
        a.resposta = r.result.get<std::string>();
        // An untouched packet returns as null and has no $packet member to read, hence the test
        // for an object here and on the next line.
        if (r.params[0].is_object()) a.resumo = r.params[0]["$packet"];
        if (r.params[1].is_object()) a.grade = r.params[1]["$packet"];
        a.tempo = r.params[2].get<std::string>();
        return a;
    }
};

TEST_F(OficinaCTTest, SlotsRestartAtTheBreakEndAndStopBeforeTheLatestEnd) {
    auto c = Sessao();
    const Agenda a = Monta(*c, "04/01/2027");
    ASSERT_EQ(a.resposta, "");
    // The 30 minutes of schedule 91, carried on 30/12/1899, the day the fixture's time columns
    // also use.
    EXPECT_EQ(a.tempo, "30/12/1899 00:30:00");
    // Slots advance by 30 minutes, but the one at 12:00 meets the break and the next starts at its
    // end, 12:15, not at 12:30. From there the steps reach 17:45. The next would be 18:15, past
    // the end at 18:00.
    const std::vector<std::string> esperado{"08:00", "08:30", "09:00", "09:30", "10:00", "10:30", "11:00",
                                            "11:30", "12:00", "12:15", "12:45", "13:15", "13:45", "14:15",
                                            "14:45", "15:15", "15:45", "16:15", "16:45", "17:15", "17:45"};
    EXPECT_EQ(a.Slots(), esperado);
    // The eight fixed fields first; rows by name.
    ASSERT_EQ(a.grade["rows"].size(), 2u);
    EXPECT_EQ(a.grade["rows"][0][4], "ANA CONSULTORA");
    EXPECT_EQ(a.grade["rows"][0][3], "[1.1]");
    EXPECT_EQ(a.grade["rows"][1][4], "BRUNO CONSULTOR");

    struct Caso {
        int vendedor;
        const char* slot;
        const char* celula;
    };
    // A booking shows its plate in its first slot and ## in the following ones: 09:00 to 10:00
    // fills 09:00 and 09:30 and leaves 10:00 free. The prefix tells its state: * for situation C,
    // a point for confirmed, = for confirmed with the vehicle in, - for one with a service order.
    // A single # is a closed slot. BRUNO is away from 16:00, yet 15:45 stays open because it
    // starts earlier, and 16:15 is the first one closed.
    for (const Caso& k : std::vector<Caso>{
             {9101, "08:00", ""},          {9101, "09:00", "ABC1234"},   {9101, "09:30", "##"},
             {9101, "10:00", ""},          {9101, "10:30", "*NSH0001"},  {9101, "11:00", "##"},
             {9101, "12:00", "#"},         {9101, "12:15", ""},          {9101, "13:45", ".CFM0001"},
             {9101, "14:15", "=CHG0001"},  {9101, "14:45", "-OSX0001"},  {9101, "17:45", ""},
             {9102, "15:45", ""},          {9102, "16:15", "#"},         {9102, "17:45", "#"},
         })
        EXPECT_EQ(a.Celula(k.vendedor, k.slot), k.celula) << k.vendedor << " " << k.slot;
    // Total counts a no-show once; not attended counts each of its slots.
    EXPECT_EQ(a.Contadores("ANA CONSULTORA"), (std::vector<int>{5, 2, 4}));
    // ANA's figures come from five bookings: NSH0001 fills 10:30 and 11:00 and gives the 2, and
    // the other four give the 4. BRUNO has no booking, and his closed slots add nothing.
    EXPECT_EQ(a.Contadores("BRUNO CONSULTOR"), (std::vector<int>{0, 0, 0}));
    // The fixture does not insert the branch, so its name is read from the database instead of
    // being written here.
    EXPECT_EQ(a.resumo["rows"][0][2], "1.1 - " + SqlText(*c, "select RAZAO_SOCIAL from GER_REVENDA where EMPRESA = 1 "
                                                            "and REVENDA = 1").get<std::string>());
    // The same parameter that blocks Sundays is on, so this also shows that an ordinary Monday
    // raises no message.
    EXPECT_TRUE(a.mensagens.empty());

    // A booking made afterwards reaches the advisor's row alone.
    RunDml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, SITUACAO, PLACA, "
               "DTA_AGENDAMENTO, DTA_TERMINO) values (1, 1, 99010, 9102, 1, 'NEW0001', '2027-01-04 08:00', "
               "'2027-01-04 09:00')");
    // Takes the grid as it was before the insert, with the slot length Monta returned, and hands
    // the updated grid back in argument 3.
    auto r = c->Call(kCT, "GravaAgenda", {1, 1, 9102, Json{{"$packet", a.grade}}, "04/01/2027", a.tempo});
    // The copy lends the lookup helpers to the new grid and leaves the old one in a for
    // comparison. Its summary is still the earlier one.
    Agenda g = a;
    g.grade = r.params[3]["$packet"];
    EXPECT_EQ(g.Celula(9102, "08:00"), "NEW0001");
    EXPECT_EQ(g.Celula(9102, "08:30"), "##");
    // The booking ends at 09:00, and the end is exclusive, so this slot stays free.
    EXPECT_EQ(g.Celula(9102, "09:00"), "");
    // The absence mark must survive the rewriting of BRUNO's row.
    EXPECT_EQ(g.Celula(9102, "16:15"), "#");
    EXPECT_EQ(g.Linha(9101), a.Linha(9101));
    // An advisor not in the grid: the grid comes back unchanged.
    auto semLinha = c->Call(kCT, "GravaAgenda", {1, 1, 9999, Json{{"$packet", a.grade}}, "04/01/2027", a.tempo});
    EXPECT_EQ(semLinha.params[3]["$packet"], a.grade);
    // The rows are shared, so a leftover booking would show up in later grids of department 901.
    RunDml(*c, "delete from OFI_ATENDIMENTO where CONTATO = 99010");
}

TEST_F(OficinaCTTest, BookingsWithoutPlateShowTheirReasonOrNoPlate) {
    auto c = Sessao();
    // "Current time" on a day other than the processing date changes nothing.
    const Agenda a = Monta(*c, "04/01/2027", "902", "1.1", "", true);
    ASSERT_EQ(a.resposta, "");
    ASSERT_EQ(a.Slots().front(), "08:00");
    // The booking cancelled for a reason shows + and the beginning of CLIENTE DESISTIU. Its second
    // slot takes +# where other bookings have ##, which keeps the two kinds apart along their
    // whole length.
    EXPECT_EQ(a.Celula(9103, "09:00"), "+CLIENTE");
    EXPECT_EQ(a.Celula(9103, "09:30"), "+#");
    EXPECT_EQ(a.Celula(9103, "10:00"), "");
    EXPECT_EQ(a.Celula(9103, "11:00"), "S/P");
    // Only the booking without plate at 11:00 is counted. The one cancelled for a reason enters
    // neither the total nor the not attended, unlike ANA's booking in situation C.
    EXPECT_EQ(a.Contadores("CARLA CONSULTORA"), (std::vector<int>{1, 0, 1}));
}

TEST_F(OficinaCTTest, ABlockedSundayIsAllClosedAndSaidOnce) {
    auto c = Sessao();
    // 3 January 2027 is a Sunday, and the fixture also marks it F in the calendar. The message
    // expected below is the one for Sunday.
    const Agenda a = Monta(*c, "03/01/2027");
    ASSERT_EQ(a.resposta, "");
    for (const Json& linha : a.grade["rows"])
        for (std::size_t i = 8; i < linha.size(); ++i) EXPECT_EQ(linha[i], "#");
    EXPECT_EQ(a.Contadores("ANA CONSULTORA"), (std::vector<int>{0, 0, 0}));
    // Two advisors with a full day of closed slots still give a single message.
    EXPECT_EQ(a.mensagens, (std::vector<std::string>{"Não é permitido agendamento no Domingo."}));
}

TEST_F(OficinaCTTest, WithoutFunction668OnlyTheUsersOwnAdvisorIsShown) {
    auto c = Sessao();
    // A desk user without the function.
    const int usuario = 3;
    // The user is changed after the session opened, on the module object itself, so the following
    // calls run under user 3.
    InSession(c->SessionId(), [&] {
        ModuloDaSessao<dms::TdmOficinaCTServer>(c->SessionId(), kCT)->Aplicacao->SetUsuario(usuario);
    });
    // Makes the missing function certain, whatever rights the database already gave this user.
    RunDml(*c, "delete from GER_FUNCAO_USUARIO where USUARIO = " + std::to_string(usuario) + " and FUNCAO = 668");
    // No advisor linked to the user: the no-advisor text, packets untouched.
    Agenda a = Monta(*c, "04/01/2027", "901", "", "9102");
    EXPECT_EQ(a.resposta, kSemConsultor);
    EXPECT_TRUE(a.grade.is_null());
    // Links ANA to the user. The call below still asks for BRUNO, 9102, and gets ANA: without the
    // function, the user's own advisor replaces the one requested.
    RunDml(*c, "update FAT_VENDEDOR set USUARIO = " + std::to_string(usuario) + " where VENDEDOR = 9101");
    a = Monta(*c, "04/01/2027", "901", "", "9102");
    ASSERT_EQ(a.grade["rows"].size(), 1u);
    EXPECT_EQ(a.grade["rows"][0][2], 9101);
    // Unlinks ANA so that the shared row is again as the fixture made it.
    RunDml(*c, "update FAT_VENDEDOR set USUARIO = null where VENDEDOR = 9101");
}

TEST_F(OficinaCTTest, FiltersSelectNothingOrAreRefusedAsText) {
    auto c = Sessao();
    // A department without advisors is answered with the text, not with an empty grid or an
    // exception.
    EXPECT_EQ(Monta(*c, "04/01/2027", "999").resposta, kSemConsultor);
    // Company and branch pairs are bound; a list carrying SQL is refused.
    EXPECT_EQ(Monta(*c, "04/01/2027", "901", "2.1").resposta, kSemConsultor);
    const std::string ruim = Monta(*c, "04/01/2027", "901", "1.1) or (1=1").resposta;
    // rfind from position 0 tests only how the text begins, so whatever follows the prefix is left
    // open.
    EXPECT_EQ(ruim.rfind("Lista de empresas e revendas inválida", 0), 0u) << ruim;
}

TEST_F(OficinaCTTest, LabourSoldCountsEachClockedLineOnce) {
    auto c = Sessao();
    // The period covers the whole of 4 January, so the fixture's clockings all fall inside it and
    // the cases differ by their filters alone.
    const Json inicio{{"$datetime", "2027-01-04T00:00:00.000"}}, fim{{"$datetime", "2027-01-04T23:59:59.000"}};
    struct Caso {
        const char* os;
        const char* mecanico;
        // A list of quoted SQL literals, or empty for no filter by type.
        const char* tipos;
        double esperado;
    };
    for (const Caso& k : std::vector<Caso>{{"99501", "", "", 3.5},
                                           {"99501", "", "'G'", 1.5},
                                           {"99501", "", "'I','G'", 3.5},
                                           {"", "1", "", 3.5},
                                           {"", "2", "'I'", 1.5},
                                           {"", "3", "", 0}})
        EXPECT_DOUBLE_EQ(Answer(*c, kCT, "BuscaQuantidadeTotalVendidoOS", {k.os, k.mecanico, k.tipos, inicio, fim})
                             .get<double>(),
                         k.esperado)
            << k.os << "/" << k.mecanico << "/" << k.tipos;
}

TEST_F(OficinaCTTest, ReceptionWarrantyFactsAreSetOnlyWhenFound) {
    auto c = Sessao();
    // The last three arguments are overwritten with the request's service type, the model's
    // warranty term and the first sale, whose date comes back as day-first text.
    auto r = c->Call(kCT, "AgeAtendimento", {1, 1, 99001, "CTMOD", "CTCHASSI0000001", "X", 0, ""});
    EXPECT_EQ(r.params[5], "G");
    EXPECT_EQ(r.params[6], 36);
    EXPECT_EQ(r.params[7], "10/03/2025");
    // Reception 99002 has no request, and NADA matches no model or chassis. The starting values X,
    // 7 and keep are chosen to be recognisable, so an overwrite with an empty or zero value would
    // show.
    auto nada = c->Call(kCT, "AgeAtendimento", {1, 1, 99002, "NADA", "NADA", "X", 7, "keep"});
    EXPECT_EQ(nada.params[5], "X");
    EXPECT_EQ(nada.params[6], 7);
    EXPECT_EQ(nada.params[7], "keep");
}

}  // namespace

namespace {

// Pins the module's registration, so adding or removing a provider means updating the counts here.
TEST(OficinaCTFrame, PublishesItsEightySixProvidersUnderItsServerClass) {
    const dms::ModuleDescription& d = dms::TdmOficinaCTServer::Description();
    EXPECT_EQ(d.serverClass, "DSServerClassDMOficinaCT");
    EXPECT_EQ(d.registeredUnder, "");
    EXPECT_TRUE(d.statementStore);
    // Stops the test on a wrong count, since the checks on the rows below would then describe
    // another list.
    ASSERT_EQ(d.providers.size(), 86u);
    int fixos = 0;
    for (const dms::ProviderRow& p : d.providers) {
        const bool cliente = (p.options & dms::kClientStatement) != 0;
        // Only the diagnoses and repair actions refuse the client's
        // statement, and they alone update by key.
        const bool chave = p.provider == "dspDiagnostico" || p.provider == "dspAcaoReparo";
        // Both checks hang on the same condition, so a provider that gains or loses one option
        // without the other fails by name.
        EXPECT_EQ(cliente, !chave) << p.provider;
        EXPECT_EQ((p.options & dms::kWhereKeyOnly) != 0, chave) << p.provider;
        if (!p.sql.empty()) ++fixos;
    }
    // Five providers carry their own SQL. The rest have an empty text.
    EXPECT_EQ(fixos, 5);
}

}  // namespace
