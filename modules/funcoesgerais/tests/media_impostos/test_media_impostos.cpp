// The weighted moving average of the stock's unit taxes as a client (or the
// parts module) asks for it: BuscaMediaImpostos over loopback TCP on a fresh
// embedded demo database with a small fixture of posted invoices in March
// 2026 (company 1, branch 1 in SP, whose state keeps the average). Every
// expected figure is worked out by hand in the comments
// (docs/moving-average.md); "avg(Q, M, q, u)" is (Q × M + q × u) / (Q + q)
// to cents.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"

namespace {

namespace fs = std::filesystem;
using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kFG = "TdmFuncoesGeraisServer";
constexpr const char* kApl = "TAplicacaoServer";

// One posted invoice of one part: the totals of its line (unit values are
// these divided by the quantity).
struct Nota {
    int numero;
    const char* tipoTransacao;  // ME1 purchase, MD1 return, MA1 adjustment, MS1 sale
    const char* data;
    int item;
    double quantidade;
    int ordem;  // the part's movement counter
    double icms = 0, st = 0, baseST = 0, fcp = 0;
    const char* fatOperacao = "null";
    const char* fatOperacaoOriginal = "null";
};

// An average row already stored.
struct Media {
    int item;
    const char* data;
    double icms, st, base, fcp;
    const char* historico;
};

const std::vector<Nota> kNotas{
    // 101: 10 in stock at 2.00 ST; 10 bought at 3.00; 5 sold.
    {1001, "ME1", "2026-03-05", 101, 10, 1, 20.00, 30.00, 150.00, 2.00},
    {1002, "MS1", "2026-03-12", 101, 5, 2, 9.99, 9.99, 9.99, 9.99},
    // 102: a purchase, then a customer's return and an adjustment.
    {2001, "ME1", "2026-03-02", 102, 10, 1, 10.00, 20.00, 100.00, 0},
    {2002, "MD1", "2026-03-03", 102, 5, 2, 50.00, 25.00, 100.00, 5.00},
    {2003, "MA1", "2026-03-04", 102, 5, 3, 0, 50.00, 0, 0},
    // 103: no opening stock.
    {3001, "ME1", "2026-03-06", 103, 4, 1, 8.00, 10.00, 40.00, 0.40},
    // 104: three movements on one day.
    {4001, "ME1", "2026-03-09", 104, 6, 1, 6.00, 12.00, 60.00, 0},
    {4002, "MS1", "2026-03-09", 104, 2, 2, 0, 0, 0, 0},
    {4003, "ME1", "2026-03-09", 104, 4, 3, 4.00, 16.00, 40.00, 0},
    // 105: a purchase returned whole on its own date.
    {5001, "ME1", "2026-03-10", 105, 3, 1, 3.00, 3.00, 30.00, 0, "9001"},
    {5002, "MS1", "2026-03-10", 105, 3, 2, 3.00, 3.00, 30.00, 0, "9002", "9001"},
    // 106: for the state switch.
    {6001, "ME1", "2026-03-11", 106, 1, 1, 1.00, 1.00, 10.00, 0},
    // 107: purchases before March, a sale, then a March purchase.
    {7001, "ME1", "2026-01-10", 107, 10, 1, 5.00, 10.00, 80.00, 1.00},
    {7002, "ME1", "2026-02-15", 107, 5, 2, 10.00, 15.00, 50.00, 1.00},
    {7004, "MS1", "2026-02-20", 107, 7, 3, 0, 0, 0, 0},
    {7003, "ME1", "2026-03-04", 107, 2, 4, 6.00, 8.00, 30.00, 0.60},
    // 108: for the logs.
    {8001, "ME1", "2026-03-05", 108, 2, 1, 4.00, 8.00, 40.00, 0.40},
    {8002, "MS1", "2026-03-06", 108, 1, 2, 0, 0, 0, 0},
    // 109: for the failing insert (its row of 7 March cannot be written);
    // 110 and 111: for the caller's transaction (111's old row cannot be
    // deleted).
    {9101, "ME1", "2026-03-07", 109, 1, 1, 1.00, 1.00, 10.00, 0},
    {9102, "ME1", "2026-03-09", 109, 1, 2, 3.00, 3.00, 20.00, 0},
    {9201, "ME1", "2026-03-08", 110, 2, 1, 2.00, 4.00, 20.00, 0},
    {9301, "ME1", "2026-03-08", 111, 1, 1, 1.00, 1.00, 10.00, 0},
};

const std::vector<Media> kMediasAnteriores{
    {101, "2026-02-20", 1.00, 2.00, 12.00, 0.10, "anterior"},
    {101, "2026-03-20", 7.77, 7.77, 7.77, 7.77, "velha de marco"},
    {103, "2026-02-10", 9.99, 9.99, 99.99, 0.99, "anterior sem estoque"},
    {106, "2026-03-15", 5.55, 5.55, 5.55, 5.55, "marcador"},
    {107, "2026-02-28", 6.66, 6.66, 6.66, 6.66, "vespera velha"},
    {108, "2026-02-27", 1.00, 2.00, 10.00, 0, "anterior"},
    {109, "2026-03-15", 4.44, 4.44, 4.44, 4.44, "deve ficar"},
    {110, "2026-03-15", 3.33, 3.33, 3.33, 3.33, "antes da transacao"},
    {111, "2026-03-15", 2.22, 2.22, 2.22, 2.22, "nao apagar"},
};

void PreparaBanco(const std::string& database) {
    std::vector<std::string> sql;
    sql.push_back("update GER_ESTADO set USA_MEDIA_MOVEL_PONDERADA = 'S' where UF = 'SP'");
    sql.push_back("update GER_ESTADO set USA_MEDIA_MOVEL_PONDERADA = 'N' where UF = 'MG'");
    for (const auto& [tipo, entradaSaida, subtipo] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"ME1", "E", "N"}, {"MD1", "E", "D"}, {"MA1", "E", "A"}, {"MS1", "S", "N"}})
        sql.push_back(std::string("insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, "
                                  "ENTRADA_SAIDA, TIPO, SUBTIPO_TRANSACAO) values (1, '") +
                      tipo + "', 'Media " + tipo + "', '" + entradaSaida + "', '" + entradaSaida + "', '" + subtipo +
                      "')");
    for (int item = 101; item <= 111; ++item)
        sql.push_back(
            "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) "
            "values (1, " +
            std::to_string(item) + ", 'MMP" + std::to_string(item) + "', 'Peca media')");
    // Opening stock of March.
    for (const auto& [item, qtd] : std::vector<std::pair<int, int>>{{101, 10}, {106, 1}, {107, 8}, {108, 2}})
        sql.push_back(
            "insert into PEC_ESTOQUEINICIAL (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, QTD_CONTABIL) "
            "values (1, 1, " +
            std::to_string(item) + ", 2026, 3, " + std::to_string(qtd) + ")");
    for (const Nota& n : kNotas) {
        const std::string chave = "1, 1, " + std::to_string(n.numero) + ", '1', '" + n.tipoTransacao + "', 1";
        sql.push_back(
            "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, STATUS, DTA_ENTRADA_SAIDA, FATOPERACAO, FATOPERACAO_ORIGINAL) "
            "values (" +
            chave + ", 'F', '" + n.data + "', " + n.fatOperacao + ", " + n.fatOperacaoOriginal + ")");
        sql.push_back(
            "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, ORDEM_TRANSACAO, VAL_ICMS, "
            "VAL_ICMS_RETIDO, VAL_BASE_ICM_RETIDO, VAL_FCP_ST) values (" +
            chave + ", 1, " + std::to_string(n.item) + ", " + std::to_string(n.quantidade) + ", " +
            std::to_string(n.ordem) + ", " + std::to_string(n.icms) + ", " + std::to_string(n.st) + ", " +
            std::to_string(n.baseST) + ", " + std::to_string(n.fcp) + ")");
    }
    // A cancelled invoice never counts.
    sql.push_back(
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, STATUS, DTA_ENTRADA_SAIDA) values (1, 1, 1999, '1', 'ME1', 1, 'C', "
        "'2026-03-06')");
    sql.push_back(
        "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, ORDEM_TRANSACAO, VAL_ICMS_RETIDO) "
        "values (1, 1, 1999, '1', 'ME1', 1, 1, 101, 100, 9, 1000)");
    for (const Media& m : kMediasAnteriores)
        sql.push_back(
            "insert into EFD_MEDIA_MOVEL_PONDERADA (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_OPERACAO, "
            "VL_UNIT_ICMS_OP_ESTOQUE, VL_UNIT_ICMS_ST_ESTOQUE, VL_BASE_ICMS_ST_ESTOQUE, HISTORICO, "
            "VL_UNIT_FCP_ICMS_ST_ESTOQUE) values (1, 1, " +
            std::to_string(m.item) + ", '" + m.data + "', " + std::to_string(m.icms) + ", " + std::to_string(m.st) +
            ", " + std::to_string(m.base) + ", '" + m.historico + "', " + std::to_string(m.fcp) + ")");
    // Part 109's row of 7 March cannot be written: its insert fails. Part
    // 111's old row cannot be deleted.
    sql.push_back("create exception E_MEDIA_TESTE 'Falha de teste ao gravar a media'");
    sql.push_back(
        "create trigger T_MEDIA_TESTE for EFD_MEDIA_MOVEL_PONDERADA before insert as begin "
        "if (new.ITEM_ESTOQUE = 109 and new.DTA_OPERACAO = '2026-03-07') then exception E_MEDIA_TESTE; end");
    sql.push_back(
        "create trigger T_MEDIA_TESTE_APAGA for EFD_MEDIA_MOVEL_PONDERADA before delete as begin "
        "if (old.HISTORICO = 'nao apagar') then exception E_MEDIA_TESTE; end");
    dms::testing::ModuleSuite::RunStatements(database, sql);
}

// A stored average row.
struct Linha {
    std::string data;
    double icms, st, base, fcp;
    std::string historico;
};

class MediaImpostosTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

protected:
    static std::unique_ptr<Client> Sessao(const std::string& uf = "SP") {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        c->Call(kApl, "SetEmpresa", {1});
        c->Call(kApl, "SetRevenda", {1});
        c->Call(kApl, "SetUFRevenda", {uf});
        return c;
    }
    // March 2026, given by days inside the first and the last month.
    static void Busca(Client& c, int item, const std::string& pasta = "") {
        c.Call(kFG, "BuscaMediaImpostos",
               {1, 1, item, Json{{"$date", "2026-03-10"}}, Json{{"$date", "2026-03-20"}}, pasta});
    }
    static std::vector<Linha> Medias(Client& c, int item) {
        const Json p = c.Provider(kFG, "dspAux", "getRecords",
                                  {{"params", Json::object()},
                                   {"commandText",
                                    "select DTA_OPERACAO, VL_UNIT_ICMS_OP_ESTOQUE, VL_UNIT_ICMS_ST_ESTOQUE, "
                                    "VL_BASE_ICMS_ST_ESTOQUE, VL_UNIT_FCP_ICMS_ST_ESTOQUE, HISTORICO from "
                                    "EFD_MEDIA_MOVEL_PONDERADA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = " +
                                        std::to_string(item) + " order by DTA_OPERACAO"}})
                           .at("packet");
        std::vector<Linha> linhas;
        for (const Json& r : p.at("rows"))
            linhas.push_back({r[0].get<std::string>().substr(0, 10), std::stod(r[1].dump()), std::stod(r[2].dump()),
                              std::stod(r[3].dump()), std::stod(r[4].dump()), r[5].get<std::string>()});
        return linhas;
    }
    static void Confere(const Linha& l, const Linha& e) {
        EXPECT_EQ(l.data, e.data);
        EXPECT_NEAR(l.icms, e.icms, 1e-9) << e.data;
        EXPECT_NEAR(l.st, e.st, 1e-9) << e.data;
        EXPECT_NEAR(l.base, e.base, 1e-9) << e.data;
        EXPECT_NEAR(l.fcp, e.fcp, 1e-9) << e.data;
        EXPECT_EQ(l.historico, e.historico) << e.data;
    }
    // Every moving-average log under the server's home, with its size.
    static std::set<std::string> Logs() {
        std::set<std::string> logs;
        for (const auto& e : fs::recursive_directory_iterator(Home().path()))
            if (e.is_regular_file() && e.path().filename().string().rfind("Log_MediaMovelPonderada", 0) == 0)
                logs.insert(e.path().string() + " " + std::to_string(e.file_size()));
        return logs;
    }
    static std::vector<std::string> LinhasDe(const fs::path& arquivo) {
        std::vector<std::string> linhas;
        std::string texto = dms::testing::ReadFile(arquivo.string());
        std::size_t inicio = 0;
        while (inicio < texto.size()) {
            const std::size_t fim = texto.find('\n', inicio);
            linhas.push_back(texto.substr(inicio, fim - inicio));
            if (fim == std::string::npos) break;
            inicio = fim + 1;
        }
        return linhas;
    }
};

// 10 in stock at the last stored averages (own 1.00, ST 2.00, base 12.00,
// FCP 0.10) and 10 bought at 2.00 / 3.00 / 15.00 / 0.20: own avg(10, 1.00,
// 10, 2.00) = 1.50, ST avg(10, 2.00, 10, 3.00) = 2.50, base 13.50, FCP 0.15.
// Selling 5 keeps the averages. The period's old row (20 March) goes; the
// February row stays; the cancelled invoice of 100 units does not count.
TEST_F(MediaImpostosTest, EntradaPonderaComOSaldoESaidaMantemAsMedias) {
    auto c = Sessao();
    Busca(*c, 101);
    const auto linhas = Medias(*c, 101);
    ASSERT_EQ(linhas.size(), 3u);
    Confere(linhas[0], {"2026-02-20", 1.00, 2.00, 12.00, 0.10, "anterior"});
    Confere(linhas[1], {"2026-03-05", 1.50, 2.50, 13.50, 0.15, " 1001(ME1 +10 Sld:20)"});
    Confere(linhas[2], {"2026-03-12", 1.50, 2.50, 13.50, 0.15, " 1002(MS1 -5 Sld:15)"});
}

// Without opening stock: 10 bought at 1.00 / 2.00 / 10.00 set the averages;
// the return (MD1) and the adjustment (MA1) raise the balance only.
TEST_F(MediaImpostosTest, DevolucaoEAjusteSoMudamOSaldo) {
    auto c = Sessao();
    Busca(*c, 102);
    const auto linhas = Medias(*c, 102);
    ASSERT_EQ(linhas.size(), 3u);
    Confere(linhas[0], {"2026-03-02", 1.00, 2.00, 10.00, 0, " 2001(ME1 +10 Sld:10)"});
    Confere(linhas[1], {"2026-03-03", 1.00, 2.00, 10.00, 0, " 2002(MD1 +5 Sld:15)"});
    Confere(linhas[2], {"2026-03-04", 1.00, 2.00, 10.00, 0, " 2003(MA1 +5 Sld:20)"});
}

// A part without opening stock starts from zero, whatever was stored before:
// its first entry's unit values (2.00 / 2.50 / 10.00 / 0.10) are the averages.
TEST_F(MediaImpostosTest, SemEstoqueInicialComecaDoZero) {
    auto c = Sessao();
    Busca(*c, 103);
    const auto linhas = Medias(*c, 103);
    ASSERT_EQ(linhas.size(), 2u);
    Confere(linhas[1], {"2026-03-06", 2.00, 2.50, 10.00, 0.10, " 3001(ME1 +4 Sld:4)"});
}

// Three movements on one day make one row: 6 at 2.00 ST, 2 sold, 4 at 4.00:
// ST avg(4, 2.00, 4, 4.00) = 3.00; own and base stay 1.00 and 10.00.
TEST_F(MediaImpostosTest, VariosMovimentosNoDiaFazemUmaLinha) {
    auto c = Sessao();
    Busca(*c, 104);
    const auto linhas = Medias(*c, 104);
    ASSERT_EQ(linhas.size(), 1u);
    Confere(linhas[0],
            {"2026-03-09", 1.00, 3.00, 10.00, 0, " 4001(ME1 +6 Sld:6) 4002(MS1 -2 Sld:4) 4003(ME1 +4 Sld:8)"});
}

TEST_F(MediaImpostosTest, CompraDevolvidaNoMesmoDiaNaoConta) {
    auto c = Sessao();
    Busca(*c, 105);
    EXPECT_TRUE(Medias(*c, 105).empty());
}

// A branch in a state without the switch changes nothing; in SP the same
// call rebuilds March.
TEST_F(MediaImpostosTest, EstadoSemAChaveNaoMexeNaTabela) {
    auto mg = Sessao("MG");
    Busca(*mg, 106);
    auto linhas = Medias(*mg, 106);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].historico, "marcador");
    auto sp = Sessao();
    Busca(*sp, 106);
    linhas = Medias(*sp, 106);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].data, "2026-03-11");
}

// With the label the 8 units of opening stock are rebuilt from the latest
// purchases: 5 of note 7002 (2.00 / 3.00 / 10.00 / 0.20), then 3 of note 7001
// (0.50 / 1.00 / 8.00 / 0.10): own avg(5, 2.00, 3, 0.50) = c(1.4375) = 1.44,
// ST avg(5, 3.00, 3, 1.00) = 2.25, base 9.25, FCP c(0.1625) = 0.16, stored
// on the day before March (whose old row goes). March's purchase of 2 at
// 3.00 / 4.00 / 15.00 / 0.30 then gives own c((8 × 1.44 + 6) / 10) = 1.75,
// ST 2.60, base 10.40, FCP c(0.188) = 0.19. The label alone writes no logs.
TEST_F(MediaImpostosTest, RotuloReconstroiOSaldoInicialSemLogs) {
    auto c = Sessao();
    const auto antes = Logs();
    Busca(*c, 107, "/*ROT*/");
    EXPECT_EQ(Logs(), antes);
    const auto linhas = Medias(*c, 107);
    ASSERT_EQ(linhas.size(), 2u);
    Confere(linhas[0], {"2026-02-28", 1.44, 2.25, 9.25, 0.16, "ROT (8 NF:7002=5 NF:7001=3)"});
    Confere(linhas[1], {"2026-03-04", 1.75, 2.60, 10.40, 0.19, " 7003(ME1 +2 Sld:10)"});

    // The same with a folder: the purchases used and the rebuilt balance are
    // logged, in a subfolder of the server's log folder.
    Busca(*c, 107, "/*ROT*/ C:\\Logs\\Reconstrucao\\");
    const fs::path pasta = fs::path(Home().path()) / "Reconstrucao";
    EXPECT_EQ(LinhasDe(pasta / "Log_MediaMovelPonderada_SaldoInic11.csv"),
              (std::vector<std::string>{
                  "Empresa;Revenda;Data NF;Item;Item Interno;Quantidade Nota;Entrada/Saída;Quantidade Saldo;ICMS;"
                  "ICMS ST;Base ICMS ST;FCP;NFs",
                  "1;1;15/02/2026;MMP107;107;5,00;E;5,00;2,00;3,00;10,00;0,20;' NF:7002=5'",
                  "1;1;10/01/2026;MMP107;107;10,00;E;3,00;0,50;1,00;8,00;0,10;' NF:7002=5 NF:7001=3'"}));
    const auto porNota = LinhasDe(pasta / "Log_MediaMovelPonderada_PorNota11.csv");
    ASSERT_EQ(porNota.size(), 3u);
    EXPECT_EQ(porNota[1],
              "1;1;28/02/2026;MMP107;107;8,00;I;8,00;1,44;2,25;9,25;0,16;;;;;'ROT (8 NF:7002=5 NF:7001=3)'");
    EXPECT_EQ(Medias(*c, 107).size(), 2u);
}

// The three logs of a small fixture: 2 in stock at 1.00 / 2.00 / 10.00 / 0,
// 2 bought at 2.00 / 4.00 / 20.00 / 0.20 (averages 1.50 / 3.00 / 15.00 /
// 0.10), 1 sold. A client folder becomes a subfolder of the server's log
// folder, whatever path it names.
TEST_F(MediaImpostosTest, LogsDoCalculoNaPastaDeLogDoServidor) {
    auto c = Sessao();
    Busca(*c, 108, "C:\\Temp\\Medias\\");
    const fs::path pasta = fs::path(Home().path()) / "Medias";
    EXPECT_EQ(LinhasDe(pasta / "Log_MediaMovelPonderada_PorNota11.csv"),
              (std::vector<std::string>{
                  "Empresa;Revenda;Data NF;Item;Item Interno;Quantidade Nota;Entrada/Saída;Quantidade Saldo;"
                  "Méd.ICMS;Méd.ICMS ST;Méd.Base ICMS ST;Méd.FCP;ICMS NF;ICMS ST NF;Base ICMS ST NF;FCP NF;NFs",
                  "1;1;05/03/2026;MMP108;108;2,00;E;4,00;1,50;3,00;15,00;0,10;2,00;4,00;20,00;0,20;"
                  "' 8001(ME1 +2 Sld:4)'",
                  "1;1;06/03/2026;MMP108;108;1,00;S;3,00;1,50;3,00;15,00;0,10;;;;;' 8002(MS1 -1 Sld:3)'"}));
    EXPECT_EQ(LinhasDe(pasta / "Log_MediaMovelPonderada11.csv"),
              (std::vector<std::string>{"Empresa;Revenda;Data NF;Item;Item Interno;Quantidade Saldo;Vlr. Unit. ICMS OP;"
                                        "Vlr. Unit. ICMS ST;Vlr. Base Unit ICMS ST;Vlr. Unit FCP;NFs",
                                        "1;1;01/03/2026;MMP108;108 SALDO INICIAL = ;2,00",
                                        "1;1;05/03/2026;MMP108;108;4,00;1,50;3,00;15,00;0,10;' 8001(ME1 +2 Sld:4)'",
                                        "1;1;06/03/2026;MMP108;108;3,00;1,50;3,00;15,00;0,10;' 8002(MS1 -1 Sld:3)'"}));
    EXPECT_EQ(LinhasDe(pasta / "Log_MediaMovelPonderada_SaldoInic11.csv").size(), 1u);

    // Paths that climb out of the log folder land inside it.
    const fs::path fora = fs::path(Home().path()).parent_path() / "fuga_media";
    Busca(*c, 108, "../../fuga_media/");
    EXPECT_TRUE(fs::exists(fs::path(Home().path()) / "fuga_media" / "Log_MediaMovelPonderada11.csv"));
    EXPECT_FALSE(fs::exists(fora));
    Busca(*c, 108, "/tmp/medias_absolutas/");
    EXPECT_TRUE(fs::exists(fs::path(Home().path()) / "medias_absolutas" / "Log_MediaMovelPonderada11.csv"));
    EXPECT_FALSE(fs::exists("/tmp/medias_absolutas/Log_MediaMovelPonderada11.csv"));
}

// An insert that fails leaves that row out and the rebuild goes on: part
// 109's row of 7 March (1 at 1.00 / 1.00 / 10.00) is not written, the row of
// 9 March still is, with the averages of both purchases: 1 more at 3.00 /
// 3.00 / 20.00 gives own and ST avg(1, 1.00, 1, 3.00) = 2.00, base 15.00. The
// period's old row went with the delete; the call answers normally.
TEST_F(MediaImpostosTest, InsercaoQueFalhaFicaDeForaEOCalculoSegue) {
    auto c = Sessao();
    Busca(*c, 109);
    const auto linhas = Medias(*c, 109);
    ASSERT_EQ(linhas.size(), 1u);
    Confere(linhas[0], {"2026-03-09", 2.00, 2.00, 15.00, 0, " 9102(ME1 +1 Sld:2)"});
    // The session goes on.
    Busca(*c, 104);
    EXPECT_EQ(Medias(*c, 104).size(), 1u);
}

// Inside a transaction the client opened: a database error other than an
// insert (part 111's old row cannot be deleted) ends the call with the error
// and undoes that rebuild alone while the transaction stays open; a rebuild
// that works is the caller's to keep or undo (2 at 2.00 ST replace the old
// row of part 110).
TEST_F(MediaImpostosTest, NaTransacaoDoChamadorOErroDesfazSoAReconstrucao) {
    auto c = Sessao();
    ASSERT_EQ(c->Call("TdmConexaoServer", "IniciaTransacao", Json::array()).result, true);
    Busca(*c, 110);
    auto linhas = Medias(*c, 110);
    ASSERT_EQ(linhas.size(), 1u);
    Confere(linhas[0], {"2026-03-08", 1.00, 2.00, 10.00, 0, " 9201(ME1 +2 Sld:2)"});
    try {
        Busca(*c, 111);
        ADD_FAILURE() << "the failing delete was not reported";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("Falha de teste"), std::string::npos) << e.what();
    }
    EXPECT_EQ(c->Call("TdmConexaoServer", "EmTransacao", Json::array()).result, true);
    linhas = Medias(*c, 111);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].historico, "nao apagar");
    EXPECT_EQ(Medias(*c, 110).size(), 1u);
    EXPECT_EQ(Medias(*c, 110)[0].data, "2026-03-08");
    ASSERT_EQ(c->Call("TdmConexaoServer", "RollbackTransacao", Json::array()).result, true);
    linhas = Medias(*c, 110);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].historico, "antes da transacao");
}

// A log that cannot be written ends the call with the error: the log folder's
// name is taken by a file.
TEST_F(MediaImpostosTest, ErroDeArquivoDoLogEncerraAChamada) {
    auto c = Sessao();
    const fs::path ocupado = fs::path(Home().path()) / "Ocupado";
    { std::ofstream(ocupado.string()) << "x"; }
    EXPECT_THROW(Busca(*c, 108, "C:\\Temp\\Ocupado\\"), ServerError);
}

}  // namespace
