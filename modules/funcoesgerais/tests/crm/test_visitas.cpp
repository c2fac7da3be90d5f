// Visit planning and the working-day routines over the demo calendar of
// 2026 (Saturdays half days "1", Sundays "D", 01/01 a holiday).
#include <fmt/format.h>

#include "crm_suite.h"

namespace crm_teste {
namespace {

class VisitasTest : public CrmSuite {
protected:
    // An open visit contact of the user, with a fleet type, and an interest
    // of that closing likelihood (none when below 0).
    static void Visita(Client& c, int revenda, int contato, int usuario, const std::string& quando, int propensao) {
        Dml(c, fmt::format("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, ORIGEM, "
                           "TIPO_FROTA, USUARIO_ENCAMINHADO_ORIGINAL) values (1, {}, {}, '{}', 'A', 'V', 1, {})",
                           revenda, contato, quando, usuario));
        if (propensao >= 0)
            Dml(c, fmt::format("insert into CAC_INTERESSE (EMPRESA, REVENDA, CONTATO, INTERESSE, "
                               "POSSIBILIDADE_FECHAR) values (1, {}, {}, 1, {})",
                               revenda, contato, propensao));
    }
    static void Usuario(Client& c, int usuario, int visitasDia) {
        Dml(c, fmt::format("insert into GER_USUARIO (USUARIO, NOME, LOGIN, GRUPO, ATIVO, QTD_VISITAS_DIA) values ({}, "
                           "'Vendedor {}', 'V{}', 2, 'S', {})",
                           usuario, usuario, usuario, visitasDia));
    }
    // The contacts (and contact/measure) of the user's visits on a day.
    static std::string Dia(Client& c, int revenda, const std::string& dia) {
        return Valor(c, fmt::format("select coalesce(list(V, ','), '') from (select V from (select C.CONTATO || '' "
                                    "as V from CAC_CONTATO C where C.EMPRESA = 1 and C.REVENDA = {0} and "
                                    "cast(C.DTA_CONTATO as date) = '{1}' and not exists (select 1 from "
                                    "CAC_PROVIDENCIA P where P.EMPRESA = 1 and P.REVENDA = {0} and P.CONTATO = "
                                    "C.CONTATO) union all select P.CONTATO || '/' || P.PROVIDENCIA from "
                                    "CAC_PROVIDENCIA P where P.EMPRESA = 1 and P.REVENDA = {0} and "
                                    "cast(P.DTA_PROVIDENCIA as date) = '{1}') order by V)",
                                    revenda, dia));
    }
    static Json Ajusta(Client& c, const std::string& data, int usuario, std::vector<std::string>& msgs,
                       bool sabado = false, bool meio = false) {
        return ComMensagens(c, "AjustaVisitas", {data, usuario, kCallback, sabado, meio, false, 1, 1}, msgs);
    }
};

TEST_F(VisitasTest, VisitsSpreadOverTheWorkingDaysOfTheDemoCalendar) {
    auto c = Sessao();
    // User 2 makes 3 visits a day. Monday 05/01/2026 holds five visits; by
    // propensity: 1003 (none: -1), 1002 (1), 1004 (2), 1001 (3), 1005 (5).
    Visita(*c, 1, 1001, 2, "2026-01-05 09:00:00", 3);
    Visita(*c, 1, 1002, 2, "2026-01-05 09:00:00", 1);
    Visita(*c, 1, 1003, 2, "2026-01-05 09:00:00", -1);
    Visita(*c, 1, 1004, 2, "2026-01-05 09:00:00", 2);
    Visita(*c, 1, 1005, 2, "2026-01-05 09:00:00", 5);
    // Tuesday already holds contact 1007 (4) and an open measure of contact
    // 1006 (-1) forwarded to user 2; 1006 itself is not counted (it has
    // measures) and its closed measure neither.
    Visita(*c, 1, 1007, 2, "2026-01-06 09:00:00", 4);
    Visita(*c, 1, 1006, 2, "2026-01-06 08:00:00", -1);
    Dml(*c,
        "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, DTA_PROVIDENCIA, TIPO_FROTA, "
        "USUARIO_ENCAMINHADO) values (1, 1, 1006, 1, '2026-01-06 10:00:00', 1, 2)");
    Dml(*c,
        "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, DTA_PROVIDENCIA, TIPO_FROTA, "
        "USUARIO_ENCAMINHADO, PROVIDENCIA_ENCERRADA) values (1, 1, 1006, 2, '2026-01-06 11:00:00', 1, 2, 'S')");

    std::vector<std::string> msgs;
    ASSERT_EQ(Ajusta(*c, "05/01/2026", 2, msgs), true);
    EXPECT_TRUE(msgs.empty()) << msgs.front();
    // Monday: positions 1 (1003) and then 2 of the four left (1004) move to
    // Tuesday; three left, the day is full. Tuesday then holds 1003 (-1,
    // 00:00), 1006/1 (-1), 1004 (2), 1007 (4): with the new-day flag and the
    // jump size 3 (the counter), 1004 moves on to Wednesday; Tuesday is full,
    // Wednesday holds one visit: done.
    EXPECT_EQ(Dia(*c, 1, "2026-01-05"), "1001,1002,1005");
    EXPECT_EQ(Dia(*c, 1, "2026-01-06"), "1003,1006/1,1006/2,1007");
    EXPECT_EQ(Dia(*c, 1, "2026-01-07"), "1004");
    EXPECT_EQ(Valor(*c,
                    "select cast(DTA_CONTATO as varchar(24)) from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 "
                    "and CONTATO = 1004"),
              "2026-01-07 00:00:00.0000");

    // Saturday 10/01 is a half day: a user of 3 visits a day makes 3 / 2 = 1
    // there; of two visits one moves past the Sunday to Monday 12/01
    // (Saturdays not counted).
    Usuario(*c, 21, 3);
    Visita(*c, 1, 1101, 21, "2026-01-10 10:00:00", 1);
    Visita(*c, 1, 1102, 21, "2026-01-10 10:00:00", 2);
    ASSERT_EQ(Ajusta(*c, "10/01/2026", 21, msgs), true);
    EXPECT_EQ(Dia(*c, 1, "2026-01-10"), "1102");
    EXPECT_EQ(Dia(*c, 1, "2026-01-12"), "1101");

    // Capacity 0 empties the day.
    Usuario(*c, 22, 0);
    Visita(*c, 1, 1201, 22, "2026-01-13 10:00:00", 1);
    Visita(*c, 1, 1202, 22, "2026-01-13 11:00:00", 2);
    ASSERT_EQ(Ajusta(*c, "13/01/2026", 22, msgs), true);
    EXPECT_EQ(Dia(*c, 1, "2026-01-13"), "");
    EXPECT_EQ(Dia(*c, 1, "2026-01-14"), "1201,1202");

    // A user without a daily capacity.
    EXPECT_EQ(Ajusta(*c, "05/01/2026", 99, msgs), false);
    EXPECT_EQ(msgs.back(),
              "mtError#$#[Erro 2441] Não foi possível obter a quantidade de visitas diárias do usuário [99]!");
}

TEST_F(VisitasTest, CalendarWithoutWorkingDaysStopsWithErro2442AndUndoesTheRun) {
    // Branch 3: January 2026 without a single working day.
    auto c = Sessao(3);
    for (int dia = 1; dia <= 31; ++dia)
        Dml(*c, fmt::format("insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 3, "
                            "'2026-01-{:02}', 'F')",
                            dia));
    Usuario(*c, 31, 1);
    Visita(*c, 3, 3001, 31, "2026-01-05 09:00:00", 1);
    Visita(*c, 3, 3002, 31, "2026-01-05 09:00:00", 2);
    std::vector<std::string> msgs;
    EXPECT_EQ(Ajusta(*c, "05/01/2026", 31, msgs), false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].rfind("mtError#$#[Erro 2442] Erro ao agendar as visitas da sistemática!\n", 0), 0u) << msgs[0];
    EXPECT_EQ(Dia(*c, 3, "2026-01-05"), "3001,3002");
    EXPECT_THROW(Chama(*c, "ProximoDiaUtil", {1, 3, 1, "05/01/2026", true, true, true}), dms::client::ServerError);
    // Counting working days, a calendar that ends before enough were counted
    // answers the first date read; with no date at all after the reference
    // there is no answer.
    EXPECT_EQ(Chama(*c, "ProximoDiaUtil", {1, 3, 1, "05/01/2026", false, true, false}), "06/01/2026");
    EXPECT_THROW(Chama(*c, "ProximoDiaUtil", {1, 3, 1, "31/01/2026", true, true, false}), dms::client::ServerError);

    // Branch 4: two working days, then nothing. Four visits of a user of one
    // a day: three move to Tuesday, then Tuesday overflows with no day to
    // move to. The whole run is undone.
    auto c4 = Sessao(4);
    Dml(*c4,
        "insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 4, '2026-01-05', "
        "'N')");
    Dml(*c4,
        "insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 4, '2026-01-06', "
        "'N')");
    for (int i = 1; i <= 4; ++i) Visita(*c4, 4, 4000 + i, 31, "2026-01-05 09:00:00", i);
    msgs.clear();
    EXPECT_EQ(Ajusta(*c4, "05/01/2026", 31, msgs), false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].rfind("mtError#$#[Erro 2442] Erro ao agendar as visitas da sistemática!\n", 0), 0u);
    EXPECT_EQ(Dia(*c4, 4, "2026-01-05"), "4001,4002,4003,4004");
    EXPECT_EQ(Dia(*c4, 4, "2026-01-06"), "");

    // Inside the caller's transaction: the run is undone, the caller's own
    // work stays.
    ASSERT_EQ(Answer(*c4, "TdmConexaoServer", "IniciaTransacao"), true);
    Dml(*c4, "update CAC_CONTATO set DES_CONTATO = 'antes' where EMPRESA = 1 and REVENDA = 4 and CONTATO = 4001");
    EXPECT_EQ(Ajusta(*c4, "05/01/2026", 31, msgs), false);
    ASSERT_EQ(Answer(*c4, "TdmConexaoServer", "ComitaTransacao"), true);
    EXPECT_EQ(Dia(*c4, 4, "2026-01-05"), "4001,4002,4003,4004");
    EXPECT_EQ(Valor(*c4, "select DES_CONTATO from CAC_CONTATO where EMPRESA = 1 and REVENDA = 4 and CONTATO = 4001"),
              "antes");
}

TEST_F(VisitasTest, ProximoDiaUtilAndHalfDays) {
    auto c = Sessao();
    struct Caso {
        int dias;
        const char* referencia;
        bool sabado, meio, corridos;
        const char* esperado;
    };
    const std::vector<Caso> casos{
        // From Friday 02/01, one calendar day: Saturday 03/01 is a half day.
        {1, "02/01/2026", true, true, true, "03/01/2026"},
        {1, "02/01/2026", true, false, true, "03/01/2026"},  // a Saturday counts as such
        {1, "02/01/2026", false, true, true, "05/01/2026"},  // past the Saturday and Sunday
        {1, "02/01/2026 10:00", false, false, true, "05/01/2026"},
        {3, "02/01/2026", false, false, true, "05/01/2026"},  // limit 04/01
        // Three working days after 02/01 over 1, D, N, N, N.
        {3, "02/01/2026", false, false, false, "07/01/2026"},
        {3, "02/01/2026", false, true, false, "06/01/2026"},
        {3, "02/01/2026", true, false, false, "06/01/2026"},
        // No days: the first date after (working days), or from the day
        // itself (calendar days).
        {0, "02/01/2026", false, false, false, "03/01/2026"},
        {0, "02/01/2026", false, false, true, "02/01/2026"},
        // No days from a Saturday that does not count: the search moves on
        // instead of finding the same Saturday again.
        {0, "03/01/2026", false, false, true, "05/01/2026"},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(Chama(*c, "ProximoDiaUtil", {1, 1, k.dias, k.referencia, k.sabado, k.meio, k.corridos}), k.esperado)
            << k.dias << " " << k.referencia << " " << k.sabado << k.meio << k.corridos;
    EXPECT_THROW(Chama(*c, "ProximoDiaUtil", {1, 1, 1, "32/01/2026", true, true, true}), dms::client::ServerError);

    EXPECT_EQ(Chama(*c, "DiaMeioExpediente", {"03/01/2026"}), true);
    EXPECT_EQ(Chama(*c, "DiaMeioExpediente", {"05/01/2026"}), false);
    EXPECT_EQ(Chama(*c, "DiaMeioExpediente", {"01/01/2026"}), false);
    EXPECT_EQ(Chama(*c, "DiaMeioExpediente", {"03/01/2030"}), false);  // not in the calendar
}

TEST_F(VisitasTest, PlanningLookUps) {
    auto c = Sessao();
    struct Caso {
        int frota, propensao;
        const char* regiao;
        int dias;
    };
    const std::vector<Caso> casos{
        {-1, 2, "", 120},  // any class: the first row of propensity 2 (class -1)
        {3, 1, "", 90},    // class 1 (1 to 4)
        {10, 2, "", 30},   // class 2 (5 to 19)
        {10, 2, "= 'SUL'", 20},  {10, 2, "='NORTE'", 40},
        {10, 2, "<> 'SUL'", 40}, {10, 2, "= 'SUL'' or ''1''=''1'", 0},  // a quoted value is only a value
        {10000, 2, "", 120},                                            // outside every range: class -1
        {10, 3, "", 0},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(Chama(*c, "ObtemQtdDiasProximaVisita", {1, 1, k.frota, k.propensao, k.regiao}), k.dias)
            << k.frota << " " << k.propensao << " " << k.regiao;
    for (const char* regiao : {"= 'SUL' or 1=1", "like 'S%'", "'SUL'", "= SUL; delete"})
        EXPECT_THROW(Chama(*c, "ObtemQtdDiasProximaVisita", {1, 1, 10, 2, regiao}), dms::client::ServerError) << regiao;

    // Customer 8801 owns three vehicles now (two of fleet type 5) and owned one before.
    Dml(*c, "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 8801, 8801)");
    for (const char* sql : {
             "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, TIPO_FROTA) values (1, 'FR1', 5)",
             "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, TIPO_FROTA) values (1, 'FR2', 5)",
             "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, TIPO_FROTA) values (1, 'FR3', 6)",
             "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, TIPO_FROTA) values (1, 'FR4', 5)",
             "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (8801, 'FR1', 'S')",
             "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (8801, 'FR2', 'S')",
             "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (8801, 'FR3', 'S')",
             "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (8801, 'FR4', 'N')",
             "insert into CAC_INTERESSE (EMPRESA, REVENDA, CONTATO, INTERESSE, POSSIBILIDADE_FECHAR) values (1, 1, "
             "8801, 1, 2)",
             "insert into CAC_INTERESSE (EMPRESA, REVENDA, CONTATO, INTERESSE, POSSIBILIDADE_FECHAR) values (1, 1, "
             "8801, 2, 4)",
             "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA) values (1, 1, 8801, 1)",
             "insert into VEI_FAMILIA (EMPRESA, FAMILIA, MARCA, TIPO_FAMILIA) values (1, 880, 'FRD', 'PESADO')",
             "insert into VEI_MODELO (EMPRESA, MODELO, FAMILIA) values (1, 'M880', 880)",
             "update OFI_FICHA_SEGUIMENTO set MODELO = 'M880' where CHASSI = 'FR1'",
         })
        Dml(*c, sql);
    EXPECT_EQ(Chama(*c, "ObtemTamanhoFrota", {1, 1, 8801, 5}), 2);
    EXPECT_EQ(Chama(*c, "ObtemTamanhoFrota", {1, 1, 8801, 7}), 0);
    EXPECT_EQ(Chama(*c, "ObtemTamanhoFrota", {1, 1, 999999, 5}), 0);
    EXPECT_EQ(Chama(*c, "ObtemPropensaoCompra", {1, 1, 8801}), 4);
    EXPECT_EQ(Chama(*c, "ObtemPropensaoCompra", {1, 1, 999999}), 0);
    EXPECT_EQ(Chama(*c, "ExisteInteresse", {1, 1, 8801}), true);
    EXPECT_EQ(Chama(*c, "ExisteInteresse", {1, 2, 8801}), false);
    EXPECT_EQ(Chama(*c, "ExisteProvidencia", {1, 1, 8801}), true);
    EXPECT_EQ(Chama(*c, "ExisteProvidencia", {1, 1, 999999}), false);
    EXPECT_EQ(Chama(*c, "BuscaTipoFamilia", {"FR1"}), "PESADO");
    EXPECT_EQ(Chama(*c, "BuscaTipoFamilia", {"FR2"}), "");
}

}  // namespace
}  // namespace crm_teste
