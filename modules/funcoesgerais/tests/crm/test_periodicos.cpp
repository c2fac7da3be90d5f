// The periodic-maintenance schedule: km readings, the rebuild of a chassis'
// schedule from the manufacturer's cycle and the workshop's service orders,
// the bulk run, the contacts' revision types and the km check.
#include "crm_suite.h"

namespace crm_teste {
namespace {

class PeriodicosTest : public CrmSuite {
protected:
    // Brand FRD, model KA (2020-2030, any sale date), periodic table 1 that
    // restarts the count; its items of maintenance group 2:
    //   11 use-following, 10,000 km or 12 months, labour REV10
    //   12 use-following, 20,000 km or 24 months, labour REV20
    //   13 time only, 6 months, labour INSP
    //   14 use-following, 30,000 km, no months, labour REV30
    // and of group 3: 15, time only, 3 months.
    static void Ciclo(Client& c) {
        if (Conta(c, "select count(*) from OFI_CICLO_MODELO where ID = 901") > 0) return;
        for (const char* sql : {
                 "insert into VEI_FAMILIA (EMPRESA, FAMILIA, MARCA, TIPO_FAMILIA) values (1, 901, 'FRD', 'LEVE')",
                 "insert into VEI_MODELO (EMPRESA, MODELO, FAMILIA) values (1, 'KA901', 901)",
                 "insert into OFI_CICLO_MODELO (ID, MARCA, DES_FAMILIA, MODELO) values (901, 'FRD', 'KA', 'KA901')",
                 "insert into OFI_CICLO_MODELO_ANO (ID_CICLO_MODELO, ID_PERIODICO, ANO_INI, ANO_FIM) values (901, "
                 "901, 2020, 2030)",
                 "insert into OFI_CICLO_TAB_PERIODICOS (ID, REVISAO_RESETA_DATA) values (901, 'S')",
                 "insert into OFI_REVISAO_SERVICO (TIPO_REVISAO_SERVICO, DES_REVISAO_SERVICO, "
                 "CONSIDERA_CLASSIFICAO_VEICULO) values (11, 'Rev 10', 'S')",
                 "insert into OFI_REVISAO_SERVICO (TIPO_REVISAO_SERVICO, DES_REVISAO_SERVICO, "
                 "CONSIDERA_CLASSIFICAO_VEICULO) values (12, 'Rev 20', 'S')",
                 "insert into OFI_REVISAO_SERVICO (TIPO_REVISAO_SERVICO, DES_REVISAO_SERVICO, "
                 "CONSIDERA_CLASSIFICAO_VEICULO) values (13, 'Inspeção', 'N')",
                 "insert into OFI_REVISAO_SERVICO (TIPO_REVISAO_SERVICO, DES_REVISAO_SERVICO, "
                 "CONSIDERA_CLASSIFICAO_VEICULO) values (14, 'Rev 30', 'S')",
                 "insert into OFI_REVISAO_SERVICO (TIPO_REVISAO_SERVICO, DES_REVISAO_SERVICO, "
                 "CONSIDERA_CLASSIFICAO_VEICULO) values (15, 'Grupo 3', 'N')",
                 "insert into OFI_CICLO_TAB_PERIODICOS_ITENS (ID_CICLO_TAB_PERIODICO, TIPO_REVISAO_SERVICO, KM, "
                 "QTD_MESES, GRUPO_MANUTENCAO, MAODEOBRA) values (901, 11, 10000, 12, 2, 'REV10')",
                 "insert into OFI_CICLO_TAB_PERIODICOS_ITENS (ID_CICLO_TAB_PERIODICO, TIPO_REVISAO_SERVICO, KM, "
                 "QTD_MESES, GRUPO_MANUTENCAO, MAODEOBRA) values (901, 12, 20000, 24, 2, 'REV20')",
                 "insert into OFI_CICLO_TAB_PERIODICOS_ITENS (ID_CICLO_TAB_PERIODICO, TIPO_REVISAO_SERVICO, KM, "
                 "QTD_MESES, GRUPO_MANUTENCAO, MAODEOBRA) values (901, 13, null, 6, 2, 'INSP')",
                 "insert into OFI_CICLO_TAB_PERIODICOS_ITENS (ID_CICLO_TAB_PERIODICO, TIPO_REVISAO_SERVICO, KM, "
                 "QTD_MESES, GRUPO_MANUTENCAO, MAODEOBRA) values (901, 14, 30000, null, 2, 'REV30')",
                 "insert into OFI_CICLO_TAB_PERIODICOS_ITENS (ID_CICLO_TAB_PERIODICO, TIPO_REVISAO_SERVICO, KM, "
                 "QTD_MESES, GRUPO_MANUTENCAO, MAODEOBRA) values (901, 15, null, 3, 3, 'G3')",
                 "insert into OFI_SERVICO (EMPRESA, SERVICO, MAODEOBRA) values (1, 9011, 'REV10')",
             })
            Dml(c, sql);
    }
    // A followed vehicle of the cycle's model.
    static void Veiculo(Client& c, const std::string& chassi, const std::string& venda, const std::string& grupo) {
        Dml(c,
            "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, ANO_MODELO, DTA_VENDA, GRUPO_MANUTENCAO) "
            "values (1, '" +
                chassi + "', 'KA901', 2025, '" + venda + "', " + grupo + ")");
    }
    // The chassis' schedule, one "type:km:months:status:expected:kind:contact"
    // per row in type order.
    static std::string Agenda(Client& c, const std::string& chassi) {
        return Valor(c,
                     "select coalesce(list(L, ' | '), '') from (select TIPO_REVISAO || ':' || "
                     "coalesce(cast(KILOMETRAGEM as varchar(20)), '-') || ':' || coalesce(cast(QTD_MESES as "
                     "varchar(20)), '-') || ':' || STATUS || ':' || "
                     "coalesce(cast(DTA_PREVISTA as varchar(10)), '-') || ':' || TIPO_LCTO || ':' || "
                     "coalesce(cast(CONTATO as varchar(20)), '-') as L from OFI_FICHA_PERIODICOS where CHASSI = '" +
                         chassi + "' order by TIPO_REVISAO)");
    }
    static std::string Ficha(Client& c, const std::string& chassi) {
        return Valor(c,
                     "select coalesce(cast(KM_ATUAL as varchar(20)), '-') || ':' || coalesce(cast(KM_MEDIA as "
                     "varchar(20)), '-') || ':' || "
                     "coalesce(cast(DIF_KM_REVISAO as varchar(20)), '-') || ':' || coalesce(cast(DTA_ULTIMA_REVISAO as "
                     "varchar(10)), "
                     "'-') || ':' || coalesce(cast(QTD_MESES_ULTIMA_REVISAO as varchar(20)), '-') || ':' || "
                     "coalesce(TIPO_PERIODICO, "
                     "'-') from OFI_FICHA_SEGUIMENTO where CHASSI = '" +
                         chassi + "'");
    }
    static Json Calcula(Client& c, const std::string& chassi, int km, std::vector<std::string>& msgs,
                        const std::string& marca = "", bool recalcular = false) {
        return ComMensagens(c, "CalculaPeriodicos",
                            {nullptr, chassi, km, kCallback, false, marca, "", "", "", recalcular, false}, msgs);
    }
};

TEST_F(PeriodicosTest, ChassisWithMileageReadingsGetsItsScheduleRebuilt) {
    auto c = Sessao(1, "06/11/2025");
    Ciclo(*c);
    Veiculo(*c, "CHS901", "2025-01-10", "null");  // no group: the items of group 2
    // A planned automatic row with an old km and a manual row of a type that
    // is not in the cycle.
    Dml(*c,
        "insert into OFI_FICHA_PERIODICOS (CHASSI, TIPO_REVISAO, KILOMETRAGEM, QTD_MESES, STATUS, DTA_PREVISTA, "
        "TIPO_LCTO) values ('CHS901', 11, 9000, 12, 'P', '2026-03-01', 'A')");
    Dml(*c,
        "insert into OFI_FICHA_PERIODICOS (CHASSI, TIPO_REVISAO, KILOMETRAGEM, STATUS, TIPO_LCTO) values "
        "('CHS901', 99, 5000, 'R', 'M')");

    // First reading: 15,000 km on 06/11/2025, 300 days (10 months of 30
    // days) after the sale on 10/01/2025: km average 1,500.
    std::vector<std::string> msgs;
    Calcula(*c, "CHS901", 15000, msgs);
    EXPECT_TRUE(msgs.empty()) << msgs.front();
    EXPECT_EQ(Ficha(*c, "CHS901"), "15000:1500:-:-:-:K");
    EXPECT_EQ(Conta(*c,
                    "select count(*) from OFI_FICHA_SEGUIMENTO where CHASSI = 'CHS901' and DTA_ATUALIZACAO_KM is "
                    "not null"),
              1);
    // Time dates: sale + months (11: 10/01/2026, 12: 10/01/2027, 13: 10/07/2025).
    // Km dates: sale + km * 30 / 1,500 days; they win where earlier:
    //   11: 10,000 -> 200 days -> 29/07/2025; 12: 20,000 -> 400 days -> 14/02/2026;
    //   14 (no months): 30,000 -> 600 days -> 02/09/2026.
    // 11 reaches its km first, so the vehicle runs by km ("K"). Type 99 left.
    EXPECT_EQ(Agenda(*c, "CHS901"),
              "11:10000:12:P:2025-07-29:A:- | 12:20000:24:P:2026-02-14:A:- | 13:-:6:P:2025-07-10:A:- | "
              "14:30000:-:P:2026-09-02:A:-");

    // The same reading again changes neither the km nor the average.
    Dml(*c, "update OFI_FICHA_SEGUIMENTO set KM_MEDIA = 1499 where CHASSI = 'CHS901'");
    Calcula(*c, "CHS901", 15000, msgs);
    EXPECT_EQ(Ficha(*c, "CHS901"), "15000:1499:-:-:-:K");
    Dml(*c, "update OFI_FICHA_SEGUIMENTO set KM_MEDIA = 1500 where CHASSI = 'CHS901'");

    // Revision 11 done in the workshop on 20/08/2025 at 12,000 km: 2,000 km
    // late, and the table restarts the count.
    Dml(*c,
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CHASSI, TIPO_REVISAO_SERVICO, SITUACAO) values (1, "
        "1, 90101, 'CHS901', 11, 'F')");
    Dml(*c,
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, DTA_EMISSAO, KILOMETRAGEM) values (1, "
        "1, 90101, 90101, '2025-08-20 10:30:00', 12000)");
    Dml(*c,
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, CONTATO, SERVICO, SITUACAO) values (1, 1, 90101, "
        "90101, 9011, 'N')");
    Calcula(*c, "CHS901", 0, msgs);
    EXPECT_TRUE(msgs.empty());
    // 11 done through contact 90101, expected on the order's date and km.
    // Follow-up: 12,000 - 10,000 = +2,000 km, last revision 20/08/2025, 12 months.
    // 12: time date 20/08/2025 + (24 - 12) months = 20/08/2026; km 20,000 +
    //     2,000 = 22,000 -> 660,000 / 1,500 = 440 days after the sale ->
    //     26/03/2026, earlier, so it wins.
    // 14 has no months: its km is not shifted and keeps its km date.
    EXPECT_EQ(Ficha(*c, "CHS901"), "15000:1500:2000:2025-08-20:12:K");
    EXPECT_EQ(Agenda(*c, "CHS901"),
              "11:12000:12:R:2025-08-20:A:90101 | 12:22000:24:P:2026-03-26:A:- | 13:-:6:P:2025-07-10:A:- | "
              "14:30000:-:P:2026-09-02:A:-");

    // A vehicle whose km average is too small for a km date (1 km a month:
    // 600,000 days) runs by time ("T").
    Dml(*c, "update OFI_FICHA_SEGUIMENTO set KM_MEDIA = 1 where CHASSI = 'CHS901'");
    Calcula(*c, "CHS901", 0, msgs, "", true);
    EXPECT_EQ(Ficha(*c, "CHS901"), "15000:1:2000:2025-08-20:12:T");
    EXPECT_EQ(Agenda(*c, "CHS901"),
              "11:12000:12:R:2025-08-20:A:90101 | 12:22000:24:P:2026-08-20:A:- | 13:-:6:P:2025-07-10:A:- | "
              "14:30000:-:P:-:A:-");
}

TEST_F(PeriodicosTest, KmAverageStartsFromTheDeliveryDateWhenTheBranchSaysSo) {
    auto c = Sessao(1, "06/11/2025");
    Dml(*c, "update OFI_PARAMETRO set USAR_DTAENTREGA_CICLODEVIDA = 'S' where EMPRESA = 1 and REVENDA = 1");
    Veiculo(*c, "CHS907", "2025-01-10", "null");
    std::vector<std::string> msgs;
    // No delivery date: from the sale, 300 days = 10 months: 15,000 / 10.
    Calcula(*c, "CHS907", 15000, msgs);
    EXPECT_EQ(Ficha(*c, "CHS907").substr(0, 10), "15000:1500");
    // Delivered on 10/04/2025, 210 days = 7 months before: 14,000 / 7.
    Dml(*c, "update OFI_FICHA_SEGUIMENTO set DTA_ENTREGA = '2025-04-10' where CHASSI = 'CHS907'");
    Calcula(*c, "CHS907", 14000, msgs);
    EXPECT_EQ(Ficha(*c, "CHS907").substr(0, 10), "14000:2000");
}

TEST_F(PeriodicosTest, BulkRunReachesTheSelectionAndReportsOnce) {
    auto c = Sessao(1, "06/11/2025");
    Ciclo(*c);
    Veiculo(*c, "CHS902", "2025-03-01", "3");     // group 3: only item 15
    Veiculo(*c, "CHS903", "2025-03-01", "null");  // group 2
    std::vector<std::string> msgs;
    Calcula(*c, "", 0, msgs, "OUTRA");
    EXPECT_EQ(Agenda(*c, "CHS902"), "");
    msgs.clear();
    Calcula(*c, "", 0, msgs, "FRD");
    ASSERT_EQ(msgs, std::vector<std::string>{"mtInformation#$#Atualização Efetuada com Sucesso."});
    EXPECT_EQ(Agenda(*c, "CHS902"), "15:-:3:P:2025-06-01:A:-");
    EXPECT_EQ(Conta(*c, "select count(*) from OFI_FICHA_PERIODICOS where CHASSI = 'CHS903'"), 4);
    // A single-chassis run sends nothing.
    msgs.clear();
    Calcula(*c, "CHS902", 0, msgs);
    EXPECT_TRUE(msgs.empty());
}

TEST_F(PeriodicosTest, ErrorThatEndsTheRunUndoesTheWholeRun) {
    auto c = Sessao(1, "06/11/2025");
    Ciclo(*c);
    Veiculo(*c, "CHS904", "2025-01-10", "null");
    // A manual planned row whose months run past the last valid date: the
    // dates by time (an unguarded step) fail after the km was recorded and
    // the missing revisions were inserted.
    Dml(*c,
        "insert into OFI_FICHA_PERIODICOS (CHASSI, TIPO_REVISAO, KILOMETRAGEM, QTD_MESES, STATUS, TIPO_LCTO) "
        "values ('CHS904', 12, 20000, 120000, 'P', 'M')");
    std::vector<std::string> msgs;
    EXPECT_THROW(Calcula(*c, "CHS904", 8000, msgs), dms::client::ServerError);
    EXPECT_EQ(Ficha(*c, "CHS904"), "-:-:-:-:-:-");
    EXPECT_EQ(Agenda(*c, "CHS904"), "12:20000:120000:P:-:M:-");

    // Inside the caller's transaction the run is undone as well, and the
    // caller's own work stays.
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    Dml(*c, "update OFI_FICHA_SEGUIMENTO set DTA_ENTREGA = '2025-01-20' where CHASSI = 'CHS904'");
    EXPECT_THROW(Calcula(*c, "CHS904", 8000, msgs), dms::client::ServerError);
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "ComitaTransacao"), true);
    EXPECT_EQ(Ficha(*c, "CHS904"), "-:-:-:-:-:-");
    EXPECT_EQ(Valor(*c, "select cast(DTA_ENTREGA as varchar(10)) from OFI_FICHA_SEGUIMENTO where CHASSI = 'CHS904'"),
              "2025-01-20");
    EXPECT_EQ(Agenda(*c, "CHS904"), "12:20000:120000:P:-:M:-");
}

TEST_F(PeriodicosTest, ContactsGetTheRevisionTypeOfTheirLabour) {
    auto c = Sessao(1, "06/11/2025");
    Ciclo(*c);
    Veiculo(*c, "CHS905", "2025-01-10", "null");
    std::vector<std::string> msgs;
    Calcula(*c, "CHS905", 0, msgs);
    Dml(*c,
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CHASSI, SITUACAO) values (1, 1, 90501, 'CHS905', "
        "'A')");
    Dml(*c,
        "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, CONTATO, SERVICO, SITUACAO) values (1, 1, 90501, "
        "90501, 9011, 'C')");
    ComMensagens(*c, "AtualizaTipoRevisaoContatos", {nullptr, "901", kCallback}, msgs);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Valor(*c,
                    "select TIPO_REVISAO_SERVICO from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO "
                    "= 90501"),
              "11");
    EXPECT_EQ(Valor(*c,
                    "select EMPRESA_CONTATO || '.' || REVENDA_CONTATO || '.' || CONTATO from "
                    "OFI_FICHA_PERIODICOS where CHASSI = 'CHS905' and TIPO_REVISAO = 11"),
              "1.1.90501");
    EXPECT_EQ(Conta(*c, "select count(*) from OFI_FICHA_PERIODICOS where CHASSI = 'CHS905' and CONTATO is not null"),
              1);
}

TEST_F(PeriodicosTest, KmValidaJudgesTheReadingAgainstTheLatestOrder) {
    auto c = Sessao(1, "06/11/2025");
    Dml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI) values (1, 1, 90601, 'CHS906')");
    Dml(*c,
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, DTA_EMISSAO, KILOMETRAGEM, NRO_VIRADA, "
        "SITUACAO_OS) values (1, 1, 90601, 90601, '2025-10-01 09:00:00', 50000, 0, 'F')");
    // A cancelled order (situation 7) of a later attendance does not count.
    Dml(*c, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI) values (1, 1, 90602, 'CHS906')");
    Dml(*c,
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, DTA_EMISSAO, KILOMETRAGEM, NRO_VIRADA, "
        "SITUACAO_OS) values (1, 1, 90602, 90602, '2025-10-05 09:00:00', 90000, 0, '7')");
    const std::string inferior =
        "mtWarning#$#Quilometragem do veículo inferior a quilometragem da O.S. anterior. Revenda [1] O.S. [90601] KM "
        "[0][50000]";
    const std::string inferiorIgual =
        "mtWarning#$#Quilometragem do veículo inferior/igual a quilometragem anterior. Revenda [1] O.S. [90601] KM "
        "[0][50000]";
    struct Caso {
        const char* marca;
        const char* chassi;
        int km, virada;
        const char* emissao;
        bool valida;
        std::string aviso;
    };
    const std::vector<Caso> casos{
        {"FRD", "", 10, 0, "", false, ""},
        {"FRD", "DESCONHECIDO", 0, 0, "", true, ""},
        {"FRD", "DESCONHECIDO", 0, -1, "", true, ""},
        {"FRD", "CHS906", 50000, 0, "", true, ""},
        {"FRD", "CHS906", 49000, -1, "", false, inferior},
        {"FRD", "CHS906", 49000, 1, "", true, ""},
        {"MBB", "CHS906", 50000, 0, "", false, inferiorIgual},
        {"MBB", "CHS906", 50001, -1, "", true, ""},
        {"MBB", "CHS906", 100, 1, "02/11/2025 08:00:00", true, ""},
        // An order of the same day: the normal rule.
        {"MBB", "CHS906", 50000, 0, "01/10/2025 15:00:00", true, ""},
    };
    for (const Caso& k : casos) {
        c->Call("TAplicacaoServer", "SetMarca", {k.marca});
        std::vector<std::string> msgs;
        EXPECT_EQ(ComMensagens(*c, "KmValida", {nullptr, k.chassi, k.km, kCallback, k.virada, k.emissao}, msgs),
                  k.valida)
            << k.marca << " " << k.chassi << " " << k.km;
        EXPECT_EQ(msgs.empty() ? "" : msgs.front(), k.aviso) << k.marca << " " << k.km;
    }
    EXPECT_THROW(Chama(*c, "KmValida", {nullptr, "CHS906", 1, kCallback, 0, "31/02/2025"}), dms::client::ServerError);
}

}  // namespace
}  // namespace crm_teste
