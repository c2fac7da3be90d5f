// The special-customer classification through the general-functions module's
// forwarders, over loopback TCP on a fresh embedded demo database.
//
// Customer 8001 owns, on processing date 15/03/2026:
//   V1 GM Onix, new, sold 20/03/2025 at 1.1
//   V2 GM Onix, used, sold 10/03/2025 at 1.2
//   V3 VW Gol, new, sold 15/03/2025 at 1.1
// and no longer owns V4 (VW Gol). Customer 8002 owns nothing. Customer 8003
// owns V5 (GM Onix, model year 2025, sold 15/01/2025, 1000 km a month), the
// only vehicle of the Onix maintenance cycle (one revision at 10000 km or 12
// months, labour "REV10").
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kFG = "TdmFuncoesGeraisServer";
constexpr const char* kData = "15/03/2026";

class ClassificacaoTest : public dms::testing::ModuleSuite {
protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        c = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {kData});
        if (!preparado) {
            Prepara();
            preparado = true;
        }
        Dml("update or insert into CAC_PARAMETRO (EMPRESA, REVENDA, CLASSIFICA_CLIENTE_ESPECIAL, NRO_VEICULO_C1, "
            "NRO_VEICULO_C2, NRO_VEICULO_C3, REVISAO_C1, REVISAO_C2, REVISAO_C3, CONDICAO_C1, CONDICAO_C2, "
            "CONDICAO_C3, MARCA_C1, MARCA_C2, MARCA_C3, MODELO_C1, MODELO_C2, MODELO_C3, PERIODO_AQUISICAO_C1, "
            "PERIODO_AQUISICAO_C2, PERIODO_AQUISICAO_C3, LOCAL_COMPRA_C1, LOCAL_COMPRA_C2, LOCAL_COMPRA_C3, "
            "TIPO_VEICULO_C1, TIPO_VEICULO_C2, TIPO_VEICULO_C3) values (1, 1, 'S', 0, 0, 0, 'N', 'N', 'N', 1, 1, "
            "1, null, null, null, null, null, null, 0, 0, 0, null, null, null, null, null, null) "
            "matching (EMPRESA, REVENDA)");
        Dml("update FAT_CLIENTE set TIPOCLI = 'N', DTA_INCLUSAO_ESPECIAL = null, BLOQUEIO_CREDITO = null "
            "where CLIENTE in (8001, 8002, 8003)");
    }
    void TearDown() override { c.reset(); }

    void Prepara() {
        for (const char* sql : {
                 "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (8001, 'Cliente Frota', 'F', 'N')",
                 "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (8002, 'Cliente Novo', 'F', 'N')",
                 "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (8003, 'Cliente Revisão', 'F', "
                 "'N')",
                 "update or insert into VEI_FAMILIA (EMPRESA, FAMILIA, MARCA) values (1, 10, 'GM') matching "
                 "(EMPRESA, FAMILIA)",
                 "update or insert into VEI_FAMILIA (EMPRESA, FAMILIA, MARCA) values (1, 20, 'VW') matching "
                 "(EMPRESA, FAMILIA)",
                 "update or insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO, FAMILIA) values (1, 'ONX', "
                 "'Onix', 10) matching (EMPRESA, MODELO)",
                 "update or insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO, FAMILIA) values (1, 'GOL', 'Gol', "
                 "20) matching (EMPRESA, MODELO)",
             })
            Dml(sql);
        struct Veiculo {
            const char* chassi;
            int cliente;
            const char* atual;
            const char* modelo;
            int revenda;
            const char* venda;
            const char* novoUsado;
            int ano;
        };
        const std::vector<Veiculo> veiculos{
            {"CHASSIV1", 8001, "S", "ONX", 1, "2025-03-20", "N", 2024},
            {"CHASSIV2", 8001, "S", "ONX", 2, "2025-03-10", "U", 2024},
            {"CHASSIV3", 8001, "S", "GOL", 1, "2025-03-15", "N", 2024},
            {"CHASSIV4", 8001, "N", "GOL", 1, "2025-06-01", "N", 2024},
            {"CHASSIV5", 8003, "S", "ONX", 1, "2025-01-15", "N", 2025},
        };
        int veiculo = 9100;
        for (const Veiculo& v : veiculos) {
            Dml("insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (" +
                std::to_string(v.cliente) + ", '" + v.chassi + "', '" + v.atual + "')");
            Dml("insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, ANO_MODELO, REVENDA, DTA_VENDA, "
                "KM_MEDIA) values (1, '" +
                std::string(v.chassi) + "', '" + v.modelo + "', " + std::to_string(v.ano) + ", " +
                std::to_string(v.revenda) + ", date '" + v.venda + "', 1000)");
            // An earlier sale of the chassis as used; the latest one counts.
            Dml("insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, DTA_VENDA, NOVO_USADO) values (1, " +
                std::to_string(++veiculo) + ", '" + v.chassi + "', date '2020-01-01', 'X')");
            Dml("insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, DTA_VENDA, NOVO_USADO) values (1, " +
                std::to_string(++veiculo) + ", '" + v.chassi + "', date '" + v.venda + "', '" + v.novoUsado + "')");
        }
        // The Onix cycle for model year 2025: one revision, type 1.
        Dml("insert into OFI_CICLO_MODELO (ID, MARCA, DES_FAMILIA, MODELO) values (1, 'GM', 'ONIX', 'ONX')");
        Dml("insert into OFI_CICLO_MODELO_ANO (ID_CICLO_MODELO, ID_PERIODICO, ANO_INI, ANO_FIM) values (1, 7, 2025, "
            "2025)");
        Dml("insert into OFI_CICLO_TAB_PERIODICOS_ITENS (ID_CICLO_TAB_PERIODICO, TIPO_REVISAO_SERVICO, KM, "
            "QTD_MESES, GRUPO_MANUTENCAO, MAODEOBRA) values (7, 1, 10000, 12, 2, 'REV10')");
        Dml("insert into OFI_CICLO_TAB_PERIODICOS_ITENS (ID_CICLO_TAB_PERIODICO, TIPO_REVISAO_SERVICO, KM, "
            "QTD_MESES, GRUPO_MANUTENCAO, MAODEOBRA) values (7, 2, 20000, 24, 2, 'REV20')");
        Dml("update or insert into OFI_SERVICO (EMPRESA, SERVICO, MAODEOBRA) values (1, 501, 'REV10') "
            "matching (EMPRESA, SERVICO)");
    }

    // The revision of V5 done through a workshop contact.
    void RevisaoFeita() {
        Dml("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CHASSI, TIPO_REVISAO_SERVICO) values (1, 1, 8801, "
            "'CHASSIV5', 1)");
        Dml("insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, CONTATO, SERVICO, SITUACAO) values (1, 1, 8801, "
            "8801, 501, 'N')");
    }
    void DesfazRevisao() {
        Dml("delete from OFI_SERVICO_OS where CONTATO = 8801");
        Dml("delete from CAC_CONTATO where CONTATO = 8801");
    }

    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }
    std::string Texto(const std::string& sql) {
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    int Classifica(int cliente, const char* data = kData) {
        return c->Call(kFG, "ClassificaCliente", {nullptr, 1, 1, cliente, "INTERBASE", data, 0}).result.get<int>();
    }
    std::string Classe(int cliente) {
        return Texto(
            "select TIPOCLI || '|' || coalesce(cast(DTA_INCLUSAO_ESPECIAL as varchar(10)), '') from "
            "FAT_CLIENTE where CLIENTE = " +
            std::to_string(cliente));
    }
    // A text literal's content: quotes doubled.
    static std::string Aspas(const std::string& texto) {
        std::string r;
        for (const char ch : texto) r += ch == '\'' ? std::string("''") : std::string(1, ch);
        return r;
    }
    void Conjunto(int n, int veiculos, const char* revisao, int condicao, const char* marca = nullptr,
                  int aquisicao = 0) {
        Dml("update CAC_PARAMETRO set NRO_VEICULO_C" + std::to_string(n) + " = " + std::to_string(veiculos) +
            ", REVISAO_C" + std::to_string(n) + " = '" + revisao + "', CONDICAO_C" + std::to_string(n) + " = " +
            std::to_string(condicao) + ", MARCA_C" + std::to_string(n) + " = " +
            (marca ? "'" + Aspas(marca) + "'" : std::string("null")) + ", PERIODO_AQUISICAO_C" + std::to_string(n) +
            " = " + std::to_string(aquisicao) + " where EMPRESA = 1 and REVENDA = 1");
    }

    std::unique_ptr<Client> c;
    static inline bool preparado = false;
};

TEST_F(ClassificacaoTest, TestaParametroClassificacaoCountsTheQualifyingVehicles) {
    struct Caso {
        int cliente, veiculos, aquisicao, condicao;
        const char* marca;
        const char* modelo;
        const char* local;
        const char* novoUsado;
        bool esperado;
    };
    const std::vector<Caso> casos{
        {8001, 3, 0, 1, "", "", "", "", true},  // V1, V2, V3; V4 is no longer its
        {8001, 4, 0, 1, "", "", "", "", false},
        // 12 months back from 15/03/2026: sold on or after 15/03/2025 (V1, V3).
        {8001, 2, 12, 1, "", "", "", "", true},
        {8001, 3, 12, 1, "", "", "", "", false},
        {8001, 3, -1, 1, "", "", "", "", true},  // no limit
        // Brands.
        {8001, 2, 0, 1, "'GM'", "", "", "", true},
        {8001, 3, 0, 1, "'GM'", "", "", "", false},
        {8001, 3, 0, 1, "'GM','VW',", "", "", "", true},   // trailing comma dropped
        {8001, 3, 0, 1, "'GM','VW','", "", "", "", true},  // a last quote left open dropped
        {8001, 1, 0, 1, "'FIAT'", "", "", "", false},
        // Models.
        {8001, 1, 0, 1, "", "'GOL'", "", "", true},
        {8001, 2, 0, 1, "", "'GOL'", "", "", false},
        {8001, 3, 0, 1, "'GM','VW'", "'ONX','GOL'", "", "", true},
        // Places of purchase.
        {8001, 2, 0, 1, "", "", "1.1", "", true},
        {8001, 3, 0, 1, "", "", "1.1", "", false},
        {8001, 3, 0, 1, "", "", "1.1,1.2", "", true},
        {8001, 1, 0, 1, "", "", "x.y", "", false},  // an entry that does not read matches nothing
        // New or used: the first letter decides.
        {8001, 2, 0, 1, "", "", "", "Novos", true},
        {8001, 3, 0, 1, "", "", "", "N", false},
        {8001, 1, 0, 1, "", "", "", "Usados", true},
        {8001, 2, 0, 1, "", "", "", "U", false},
        {8001, 3, 0, 1, "", "", "", "Todos", true},
        // Conditions: 2 is count or revisions, others never.
        {8001, 3, 0, 2, "", "", "", "", true},
        {8001, 4, 0, 2, "", "", "", "", false},
        {8001, 3, 0, 3, "", "", "", "", false},
        // No vehicles, none required: the revisions are complete.
        {8002, 0, 0, 1, "", "", "", "", true},
        // V5 is due a revision it has not done.
        {8003, 1, 0, 1, "", "", "", "", false},
        {8003, 1, 0, 2, "", "", "", "", true},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(c->Call(kFG, "TestaParametroClassificacao",
                          {nullptr, 1, k.cliente, k.veiculos, k.aquisicao, k.condicao, k.marca, k.modelo, k.local,
                           k.novoUsado, "INTERBASE", kData})
                      .result,
                  k.esperado)
            << k.cliente << " " << k.veiculos << " aq " << k.aquisicao << " cond " << k.condicao << " marca " << k.marca
            << " modelo " << k.modelo << " local " << k.local << " tipo " << k.novoUsado;
}

TEST_F(ClassificacaoTest, BuscaNroRevisoesCountsDueAndDoneRevisions) {
    struct Caso {
        const char* chassi;
        const char* data;
        int feitas, devidas;
    };
    // V5 sold 15/01/2025: on 15/03/2026 it is 13 whole months old (months of
    // 30.4375 days; 13000 km): the
    // first revision is due, the second (20000 km or 24 months) is not.
    const std::vector<Caso> antes{
        {"CHASSIV5", kData, 0, 1},
        {"CHASSIV5", "15/11/2025", 0, 0},  // 9 months, 9000 km
        {"CHASSIV1", kData, 0, 0},         // model year outside the cycle
        {"SEMFICHA", kData, 0, 0},
    };
    for (const Caso& k : antes) {
        auto r = c->Call(kFG, "BuscaNroRevisoes", {nullptr, k.chassi, 1, k.data, 99});
        EXPECT_EQ(r.result, k.feitas) << k.chassi << " " << k.data;
        EXPECT_EQ(r.params[4], k.devidas) << k.chassi << " " << k.data;
    }
    RevisaoFeita();
    auto r = c->Call(kFG, "BuscaNroRevisoes", {nullptr, "CHASSIV5", 1, kData, 0});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.params[4], 1);
    EXPECT_EQ(
        c->Call(kFG, "TestaParametroClassificacao", {nullptr, 1, 8003, 1, 0, 1, "", "", "", "", "INTERBASE", kData})
            .result,
        true);
    // A service not yet done ("N" only) does not count.
    Dml("update OFI_SERVICO_OS set SITUACAO = 'C' where CONTATO = 8801");
    EXPECT_EQ(c->Call(kFG, "BuscaNroRevisoes", {nullptr, "CHASSIV5", 1, kData, 0}).result, 0);
    DesfazRevisao();
    // A vehicle without a sale date is due nothing.
    Dml("update OFI_FICHA_SEGUIMENTO set DTA_VENDA = null where CHASSI = 'CHASSIV5'");
    r = c->Call(kFG, "BuscaNroRevisoes", {nullptr, "CHASSIV5", 1, kData, 5});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.params[4], 0);
    Dml("update OFI_FICHA_SEGUIMENTO set DTA_VENDA = date '2025-01-15' where CHASSI = 'CHASSIV5'");
}

TEST_F(ClassificacaoTest, TheFirstSetMetGivesTheClass) {
    struct Caso {
        const char* nome;
        // Per set: vehicles, revision flag, condition, brands, acquisition months.
        struct {
            int veiculos;
            const char* revisao;
            int condicao;
            const char* marca;
            int aquisicao;
        } sets[3];
        int cliente;
        int classe;
    };
    const std::vector<Caso> casos{
        {"only set 3 met", {{3, "N", 1, "'VW'", 0}, {0, "N", 2, nullptr, 0}, {2, "N", 1, nullptr, 12}}, 8001, 3},
        {"sets 1 and 3 met", {{2, "N", 1, "'GM'", 0}, {0, "N", 1, nullptr, 0}, {2, "N", 1, nullptr, 12}}, 8001, 1},
        {"set 2 met", {{4, "N", 1, nullptr, 0}, {1, "N", 1, "'VW'", 0}, {1, "N", 1, nullptr, 0}}, 8001, 2},
        // A set with no vehicles and no revision flag is never evaluated,
        // though condition 2 would meet it.
        {"set without count skipped",
         {{0, "N", 2, nullptr, 0}, {0, "N", 2, nullptr, 0}, {9, "N", 1, nullptr, 0}},
         8001,
         0},
        // With the revision flag it is: no vehicles, nothing due.
        {"revision flag", {{0, "S", 1, nullptr, 0}, {0, "N", 1, nullptr, 0}, {0, "N", 1, nullptr, 0}}, 8002, 1},
        // V5 owes a revision: condition 1 fails, condition 2 holds by count.
        {"revisions owed", {{1, "N", 1, nullptr, 0}, {1, "N", 2, nullptr, 0}, {0, "N", 1, nullptr, 0}}, 8003, 2},
        {"none met", {{5, "N", 1, nullptr, 0}, {5, "N", 1, nullptr, 0}, {5, "N", 1, nullptr, 0}}, 8001, 0},
    };
    for (const Caso& k : casos) {
        for (int n = 0; n < 3; ++n)
            Conjunto(n + 1, k.sets[n].veiculos, k.sets[n].revisao, k.sets[n].condicao, k.sets[n].marca,
                     k.sets[n].aquisicao);
        Dml("update FAT_CLIENTE set TIPOCLI = '9', DTA_INCLUSAO_ESPECIAL = date '2000-01-01' where CLIENTE = " +
            std::to_string(k.cliente));
        EXPECT_EQ(Classifica(k.cliente), k.classe) << k.nome;
        EXPECT_EQ(Classe(k.cliente), k.classe > 0 ? std::to_string(k.classe) + "|2026-03-15" : std::string("N|"))
            << k.nome;
    }
}

TEST_F(ClassificacaoTest, ReclassificationAndCustomersLeftUntouched) {
    Conjunto(1, 4, "N", 1);
    Conjunto(2, 3, "N", 1);
    EXPECT_EQ(Classifica(8001), 2);
    EXPECT_EQ(Classe(8001), "2|2026-03-15");
    // Staying in class 2 rewrites the date.
    EXPECT_EQ(Classifica(8001, "15/04/2026"), 2);
    EXPECT_EQ(Classe(8001), "2|2026-04-15");

    // A credit restriction: answer 0, the customer keeps its class.
    Dml("update FAT_CLIENTE set BLOQUEIO_CREDITO = '2' where CLIENTE = 8001");
    EXPECT_EQ(Classifica(8001), 0);
    EXPECT_EQ(Classe(8001), "2|2026-04-15");
    Dml("update FAT_CLIENTE set BLOQUEIO_CREDITO = null where CLIENTE = 8001");

    // A branch that does not classify, and one without parameters.
    Dml("update CAC_PARAMETRO set CLASSIFICA_CLIENTE_ESPECIAL = 'N' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Classifica(8001), 0);
    EXPECT_EQ(Classe(8001), "2|2026-04-15");
    EXPECT_EQ(c->Call(kFG, "ClassificaCliente", {nullptr, 1, 77, 8001, "INTERBASE", kData, 1}).result, 0);
    EXPECT_EQ(Classe(8001), "2|2026-04-15");
}

TEST_F(ClassificacaoTest, AProcessingDateWithATimeCountsByItsDate) {
    // Callers pass their processing date with or without a time of day: the
    // acquisition period, the revisions due, the credit check and the date
    // written all take the date part.
    Conjunto(1, 2, "N", 1, nullptr, 12);  // V1 and V3 within 12 months of 15/03/2026
    Conjunto(2, 1, "N", 1);               // 8003: V5 owes its revision
    for (const char* data : {"15/03/2026 09:00:00", "15/03/2026 23:59", " 15/03/2026 00:00:01 "}) {
        SCOPED_TRACE(data);
        Dml("update FAT_CLIENTE set TIPOCLI = '9', DTA_INCLUSAO_ESPECIAL = null where CLIENTE in (8001, 8003)");
        EXPECT_EQ(Classifica(8001, data), 1);
        EXPECT_EQ(Classe(8001), "1|2026-03-15");
        EXPECT_EQ(Classifica(8003, data), 0);
        EXPECT_EQ(Classe(8003), "N|");
        auto r = c->Call(kFG, "BuscaNroRevisoes", {nullptr, "CHASSIV5", 1, data, 0});
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.params[4], 1);
    }
    // A text that is no date at all is still refused.
    EXPECT_THROW(Classifica(8001, "15/03/2026 25:00"), std::exception);
}

TEST_F(ClassificacaoTest, TheWriteJoinsTheCallersTransaction) {
    Conjunto(1, 1, "N", 1);
    ASSERT_EQ(c->Call("TdmConexaoServer", "IniciaTransacao").result, true);
    EXPECT_EQ(Classifica(8001), 1);
    EXPECT_EQ(Classe(8001), "1|2026-03-15");
    ASSERT_EQ(c->Call("TdmConexaoServer", "RollbackTransacao").result, true);
    EXPECT_EQ(Classe(8001), "N|");
}

}  // namespace
