// The journal export of the ECD book over the wire, byte for byte against
// hand-built files: I200 and I250 records, cost-centre codes by
// pGeraDivisao, result totals as I355 lines, counters, failures, branches
// left out, the second set of entries and two sessions exporting at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "contabilidade_teste.h"
#include "kdt/base64.h"

namespace {

using namespace dms::contabilidade::teste;

std::string Lancamento(int anoMes, int numero, int dia, const std::string& conta, const char* natureza,
                       const std::string& valor, const std::string& origem, const std::string& historico,
                       const std::string& complemento, const std::string& cliente,
                       const std::string& revendaOperacao = "1", const char* tabela = "CTB_LANCAMENTO",
                       const char* encerramento = nullptr) {
    std::string colunas = "EMPRESA, REVENDA, ANO_MES, LANCAMENTO, DIA, CONTA, NATUREZA, VAL_LANCAMENTO, LCO_ORIGEM, "
                          "HISTORICO_PADRAO, HIS_COMPLEMENTAR, CLIENTE, REVENDA_OPERACAO";
    std::string valores = "1, 1, " + std::to_string(anoMes) + ", " + std::to_string(numero) + ", " +
                          std::to_string(dia) + ", '" + conta + "', '" + natureza + "', " + valor + ", " + origem +
                          ", " + historico + ", " + complemento + ", " + cliente + ", " + revendaOperacao;
    if (encerramento) {
        colunas += ", ENCERRAMENTO_EXERCICIO";
        valores += std::string(", '") + encerramento + "'";
    }
    return std::string("insert into ") + tabela + " (" + colunas + ") values (" + valores + ")";
}

std::string Divisao(int anoMes, int numero, int sequencia, int centro, const std::string& tipoItem,
                    const std::string& valor, int revendaDivisao = 1,
                    const char* tabela = "CTB_LANCAMENTO_DIVIDIDO") {
    return std::string("insert into ") + tabela +
           " (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, SEQUENCIA, REVENDA_DIVISAO, REVENDA_ORIGEM, CENTRO_CUSTO, "
           "TIPO_ITEM, VAL_DIVISAO) values (1, 1, " +
           std::to_string(anoMes) + ", " + std::to_string(numero) + ", " + std::to_string(sequencia) + ", " +
           std::to_string(revendaDivisao) + ", " + std::to_string(revendaDivisao) + ", " + std::to_string(centro) +
           ", " + tipoItem + ", " + valor + ")";
}

std::vector<std::string> Fixture() {
    return {
        "insert into CTB_CONTA (EMPRESA, REVENDA, CONTA, DES_CONTA, NATUREZA, NIVEL, LANCAMENTO_DIVIDIDO) values "
        "(1, 1, '1.9.43.001', 'DEPÓSITOS', 'D', 'A', 'N')",
        "insert into CTB_CONTA (EMPRESA, REVENDA, CONTA, DES_CONTA, NATUREZA, NIVEL, LANCAMENTO_DIVIDIDO) values "
        "(1, 1, '3101', 'VENDAS', 'C', 'A', 'S')",
        // 2019: a sale split by cost centre, with a history "a|b" and a line
        // break and a participant.
        Lancamento(201903, 4301, 15, "1.9.43.001", "D", "1500.00", "null", "11", "'a|b' || ascii_char(10)", "700"),
        Divisao(201903, 4301, 1, 10, "'A'", "1500.00"),
        Lancamento(201903, 4302, 15, "3101", "C", "1500.00", "4301", "null", "'Venda'", "800"),
        Divisao(201903, 4302, 1, 10, "'A'", "1000.00"),
        Divisao(201903, 4302, 2, 20, "'B'", "500.00"),
        // An expense whose counterpart has no division line, and a division
        // line of 0.00.
        Lancamento(201903, 4303, 20, "1.1.01.101", "D", "200.00", "null", "12",
                   "'Linha1' || ascii_char(13) || ascii_char(10) || 'Linha2' || ascii_char(9) || 'fim'", "null"),
        Divisao(201903, 4303, 1, 710, "null", "200.00"),
        Divisao(201903, 4303, 2, 720, "'X'", "0.00"),
        Lancamento(201903, 4304, 20, "3101", "C", "200.00", "4303", "null", "null", "null"),
        // The result closing of June: 3101 brought to zero against 2.3.01.101.
        Lancamento(201906, 4311, 30, "2.3.01.101", "D", "150.00", "null", "90", "'Apuração'", "null"),
        Lancamento(201906, 4312, 30, "3101", "C", "150.00", "4311", "90", "'Apuração'", "null"),
        Divisao(201906, 4312, 1, 10, "'A'", "150.00"),
        // November 2018: day 31 of a 30-day month after a good entry.
        Lancamento(201811, 4341, 5, "1.1.01.101", "D", "10.00", "null", "null", "null", "null"),
        Lancamento(201811, 4342, 5, "3101", "C", "10.00", "4341", "null", "null", "null"),
        Lancamento(201811, 4343, 31, "1.1.01.101", "D", "20.00", "null", "null", "null", "null"),
        // 2023: April, May and June.
        Lancamento(202304, 4351, 10, "1.1.01.101", "D", "40.00", "null", "null", "null", "null"),
        Lancamento(202305, 4352, 10, "1.1.01.101", "D", "75.00", "null", "null", "null", "null"),
        Lancamento(202305, 4353, 10, "3101", "C", "75.00", "4352", "null", "null", "null"),
        Lancamento(202306, 4354, 10, "1.1.01.101", "D", "60.00", "null", "null", "null", "null"),
        // July 2023: a journal entry only in the second set.
        Lancamento(202307, 4321, 12, "1.1.01.101", "D", "80.00", "null", "null", "null", "null", "1",
                   "CTB_LANCAMENTO_CV", "N"),
        Lancamento(202307, 4322, 12, "3101", "C", "80.00", "4321", "null", "null", "null", "1", "CTB_LANCAMENTO_CV",
                   "N"),
        // August 2023: lines of branch 3 to leave out, and an entry of an
        // operation of branch 3.
        Lancamento(202308, 4331, 8, "3101", "D", "350.00", "null", "null", "null", "null"),
        Divisao(202308, 4331, 1, 10, "null", "200.00"),
        Divisao(202308, 4331, 2, 30, "null", "50.00"),
        Divisao(202308, 4331, 3, 20, "null", "100.00", 3),
        Lancamento(202308, 4332, 8, "1.1.01.101", "C", "350.00", "4331", "null", "null", "null"),
        Divisao(202308, 4332, 1, 710, "null", "250.00"),
        Divisao(202308, 4332, 2, 720, "null", "100.00", 3),
        Lancamento(202308, 4333, 20, "3101", "D", "40.00", "null", "null", "null", "null", "3"),
        Divisao(202308, 4333, 1, 10, "null", "40.00"),
        Lancamento(202308, 4334, 20, "1.1.01.101", "C", "40.00", "4333", "null", "null", "null", "3"),
        Divisao(202308, 4334, 1, 710, "null", "40.00"),
        // September 2023: a journal entry only in the second set whose main
        // entry is split between branch 1 and branch 3.
        Lancamento(202309, 4361, 14, "3101", "D", "90.00", "null", "null", "null", "null", "3", "CTB_LANCAMENTO_CV",
                   "N"),
        Divisao(202309, 4361, 1, 10, "null", "60.00", 1, "CTB_LANCAMENTO_DIVIDIDO_CV"),
        Divisao(202309, 4361, 2, 20, "null", "30.00", 3, "CTB_LANCAMENTO_DIVIDIDO_CV"),
        Lancamento(202309, 4362, 14, "1.1.01.101", "C", "90.00", "4361", "null", "null", "null", "3",
                   "CTB_LANCAMENTO_CV", "N"),
    };
}

const Json kParticipantes{
    {"$packet",
     {{"fields", Json::array({{{"name", "COD_PART"}, {"type", "string"}, {"size", 60}, {"required", false}}})},
      {"rows", Json::array({Json::array({"700"}), Json::array({"900"})})}}}};

// The parameters of one export.
struct Exporta {
    std::string tipo = "G";
    std::string dataIni = "20190101", dataFim = "20191231", anoMes = "";
    int sistema = 0, forma = 0, geraDivisao = 0;
    std::string contaApu = "", historicos = "90";
    std::string trimestres[4] = {"201903", "201906", "201909", "201912"};
    bool temCentroCusto = true;
    std::string revendas = "", desconsiderar = "", encerramento = "";
    int contadores[4] = {10, 2, 5, 0};
    std::string dataApuracao = "x";

    Json Params() const {
        return Json::array({"",
                            dataApuracao,
                            contadores[0],
                            contadores[1],
                            contadores[2],
                            contadores[3],
                            sistema,
                            forma,
                            tipo,
                            dataIni,
                            dataFim,
                            anoMes,
                            contaApu,
                            historicos,
                            trimestres[0],
                            trimestres[1],
                            trimestres[2],
                            trimestres[3],
                            "",
                            "",
                            temCentroCusto,
                            Json{{"$callback", "cbPfMensagem"}},
                            kParticipantes,
                            Json{{"$bytes", ""}},
                            revendas,
                            geraDivisao,
                            desconsiderar,
                            encerramento});
    }
};

struct Resultado {
    std::string arquivo;
    std::string i355;
    std::string dataApuracao;
    int contadores[4];
    std::vector<std::string> mensagens;
};

Resultado Chama(dms::client::Client& c, const Exporta& e) {
    Resultado r;
    auto resposta = c.Call(kCtb, "MontaRegI200", e.Params(), [&](const std::string&, const Json& v) {
        r.mensagens.push_back(v.get<std::string>());
        return Json(true);
    });
    const Json& p = resposta.params;
    r.i355 = p[0].get<std::string>();
    r.dataApuracao = p[1].get<std::string>();
    for (int i = 0; i < 4; ++i) r.contadores[i] = p[2 + i].get<int>();
    std::string base64 = p[23].at("$bytes").get<std::string>();
    r.arquivo = kdt::Base64Decode(base64).value();
    return r;
}

std::string Linhas(std::initializer_list<std::string> linhas) {
    std::string t;
    for (const auto& l : linhas) t += l + "\r\n";
    return t;
}

class SpedEcdTest : public ContabilidadeSuite {
public:
    static void SetUpTestSuite() {
        ContabilidadeSuite::SetUpTestSuite([](const std::string& banco) { RunStatements(banco, Fixture()); });
    }
};

TEST_F(SpedEcdTest, TheJournalOfTheYearIsWrittenByteForByteForEachWayOfWritingCostCentres) {
    auto c = Sessao();
    const std::string i200 = "|I200|1|15032019|1500,00|N||";
    const std::string i200b = "|I200|2|20032019|200,00|N||";
    const std::string i200c = "|I200|3|30062019|150,00|N||";
    const std::string hist = "ab ";
    const std::string linhas2 = "Linha1  Linha2 fim";
    // "Apuração" in Windows-1252.
    const std::string apuracao = "Apura\xE7\xE3o";
    // The year with one row per division line: the cost-centre codes of the
    // two revenue lines of the sale, of the expense and of the closing.
    auto porDivisao = [&](const std::string& venda10, const std::string& venda20, const std::string& despesa) {
        return Linhas({i200, "|I250|3101|" + venda10 + "|1000,00|C||0|Venda||",
                       "|I250|3101|" + venda20 + "|500,00|C||0|Venda||",
                       "|I250|1.9.43.001||1500,00|D||11|" + hist + "|700|", i200b, "|I250|3101||200,00|C||0|||",
                       "|I250|1.1.01.101|" + despesa + "|200,00|D||12|" + linhas2 + "||", i200c,
                       "|I250|3101|" + venda10 + "|150,00|C||90|" + apuracao + "||",
                       "|I250|2.3.01.101||150,00|D||90|" + apuracao + "||"});
    };
    struct Caso {
        int g;
        std::string esperado;
    } casos[] = {
        {0, porDivisao("10A", "20B", "710")},  // split balance accounts keep their code
        {1, porDivisao("10A", "20B", "")},     // no balance account has one
        {2, Linhas({i200, "|I250|3101||1500,00|C||0|Venda||", "|I250|1.9.43.001||1500,00|D||11|" + hist + "|700|",
                    i200b, "|I250|3101||200,00|C||0|||", "|I250|1.1.01.101||200,00|D||12|" + linhas2 + "||", i200c,
                    "|I250|3101||150,00|C||90|" + apuracao + "||",
                    "|I250|2.3.01.101||150,00|D||90|" + apuracao + "||"})},
        {6, porDivisao("10", "20", "")},  // 1 without the item type
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE("pGeraDivisao " + std::to_string(k.g));
        Exporta e;
        e.geraDivisao = k.g;
        const Resultado r = Chama(*c, e);
        EXPECT_EQ(r.arquivo, k.esperado);
        // The lines written count in the general and block I counters only.
        const int escritas = static_cast<int>(std::count(k.esperado.begin(), k.esperado.end(), '\n'));
        EXPECT_EQ(r.contadores[0], 10 + escritas);
        EXPECT_EQ(r.contadores[1], 2);
        EXPECT_EQ(r.contadores[2], 5 + escritas);
        EXPECT_EQ(r.contadores[3], 0);
        EXPECT_EQ(r.i355, "");
        EXPECT_EQ(r.dataApuracao, "");  // cleared: no closing entry in December
        EXPECT_EQ(r.mensagens,
                  (std::vector<std::string>{"pgbProgresso#$#33", "pgbProgresso#$#66", "pgbProgresso#$#100"}));
    }
}

TEST_F(SpedEcdTest, TheResultClosingGivesI355LinesAndMarksItsEntry) {
    auto c = Sessao();
    Exporta trimestral;
    trimestral.forma = 1;
    trimestral.contaApu = "2.3.01.101";
    const Resultado t = Chama(*c, trimestral);
    EXPECT_EQ(t.i355, "I355|3101|T02@@10A|150,00|D|\r\n");
    EXPECT_EQ(t.dataApuracao, "30/06/2019");
    EXPECT_NE(t.arquivo.find("|I200|3|30062019|150,00|E||\r\n"), std::string::npos) << t.arquivo;
    EXPECT_NE(t.arquivo.find("|I200|1|15032019|1500,00|N||\r\n"), std::string::npos) << t.arquivo;

    // Annual up to June: the same total with the empty tag.
    Exporta anual;
    anual.dataFim = "20190630";
    anual.contaApu = "2.3.01.101";
    const Resultado a = Chama(*c, anual);
    EXPECT_EQ(a.i355, "I355|3101|@@10A|150,00|D|\r\n");
    EXPECT_EQ(a.dataApuracao, "30/06/2019");

    // Without a closing account, the closing account's own total comes too.
    Exporta semConta = anual;
    semConta.contaApu = "";
    EXPECT_EQ(Chama(*c, semConta).i355, "I355|2.3.01.101|@@|150,00|C|\r\nI355|3101|@@10A|150,00|D|\r\n");

    // Another standard history marks no closing entry.
    Exporta outroHistorico = anual;
    outroHistorico.historicos = "91";
    const Resultado h = Chama(*c, outroHistorico);
    EXPECT_EQ(h.i355, "");
    EXPECT_EQ(h.dataApuracao, "");

    // Book type "A" of June: the totals are gathered, no I355 goes back.
    Exporta tipoA = anual;
    tipoA.tipo = "A";
    tipoA.anoMes = "201906";
    const Resultado ra = Chama(*c, tipoA);
    EXPECT_EQ(ra.i355, "");
    EXPECT_EQ(ra.dataApuracao, "30/06/2019");
    EXPECT_EQ(ra.arquivo.substr(0, 25), "|I200|1|30062019|150,00|E");
}

TEST_F(SpedEcdTest, OtherBookTypesReadTheirMonthOnly) {
    auto c = Sessao();
    Exporta z;
    z.tipo = "Z";
    z.anoMes = "202305";
    z.dataIni = "20230101";
    z.dataFim = "20231231";
    const Resultado r = Chama(*c, z);
    // Year 0: no DT_LCTO_EXT.
    EXPECT_EQ(r.arquivo, Linhas({"|I200|1|10052023|75,00|N|", "|I250|3101||75,00|C||0|||",
                                 "|I250|1.1.01.101||75,00|D||0|||"}));
}

TEST_F(SpedEcdTest, AnEmptyPeriodGivesAnEmptyFileAndLeavesTheCountersAlone) {
    auto c = Sessao();
    Exporta e;
    e.dataIni = "20170101";
    e.dataFim = "20171231";
    const Resultado r = Chama(*c, e);
    EXPECT_EQ(r.arquivo, "");
    EXPECT_EQ(r.dataApuracao, "x");
    EXPECT_EQ(r.i355, "");
    EXPECT_EQ((std::vector<int>(r.contadores, r.contadores + 4)), (std::vector<int>{10, 2, 5, 0}));
    EXPECT_TRUE(r.mensagens.empty());
}

TEST_F(SpedEcdTest, ADayMissingFromItsMonthFailsWithTheLinesAlreadyWritten) {
    auto c = Sessao();
    Exporta e;
    e.dataIni = "20181101";
    e.dataFim = "20181131";
    EXPECT_THROW(Chama(*c, e), dms::client::ServerError);
    // An end date whose year is no number fails a "G" book.
    Exporta semAno;
    semAno.dataFim = "2O191231";
    EXPECT_THROW(Chama(*c, semAno), dms::client::ServerError);

    // In the server, the stream of what was written comes with the error.
    const std::string escrito = Linhas({"|I200|1|05112018|10,00|N||", "|I250|3101||10,00|C||0|||",
                                        "|I250|1.1.01.101||10,00|D||0|||"});
    InSession(c->SessionId(), [&] {
        auto* modulo = dms::RetornadmContabilidadeServer();
        ASSERT_NE(modulo, nullptr);
        std::string i355, data;
        int geral = 10, b0 = 2, bi = 5, bj = 0;
        dms::transport::Bytes stream;
        std::string erro;
        try {
            modulo->MontaRegI200(i355, data, geral, b0, bi, bj, 0, 0, "G", "20181101", "20181131", "", "", "90", "",
                                 "", "", "", "", "", true, nullptr, dms::transport::Packet{}, stream, "", 0, "", "");
        } catch (const std::exception& ex) {
            erro = ex.what();
        } catch (...) {
            erro = "?";
        }
        EXPECT_FALSE(erro.empty());
        EXPECT_EQ(stream.data, escrito) << erro;
        EXPECT_EQ(geral, 13);
    });
}

// Fault mended: the debit total of an entry only in the second set comes from
// that set; its lines come from it too.
TEST_F(SpedEcdTest, AnEntryOfTheSecondSetCarriesItsOwnDebitTotal) {
    auto c = Sessao();
    Exporta z;
    z.tipo = "Z";
    z.anoMes = "202307";
    EXPECT_EQ(Chama(*c, z).arquivo, Linhas({"|I200|1|12072023|80,00|N|", "|I250|3101||80,00|C||0|||",
                                            "|I250|1.1.01.101||80,00|D||0|||"}));
}

// Branches left out: each line keeps its own division value (fault mended);
// with g 2 the entry's filtered total stands; an operation of a left-out
// branch is absent.
TEST_F(SpedEcdTest, LeftOutBranchesDropTheirLinesAndTheirEntries) {
    auto c = Sessao();
    Exporta z;
    z.tipo = "Z";
    z.anoMes = "202308";
    z.desconsiderar = "3";
    EXPECT_EQ(Chama(*c, z).arquivo, Linhas({"|I200|1|08082023|250,00|N|", "|I250|1.1.01.101|710|250,00|C||0|||",
                                            "|I250|3101|10|200,00|D||0|||", "|I250|3101|30|50,00|D||0|||"}));
    z.geraDivisao = 2;
    EXPECT_EQ(Chama(*c, z).arquivo, Linhas({"|I200|1|08082023|250,00|N|", "|I250|1.1.01.101||250,00|C||0|||",
                                            "|I250|3101||250,00|D||0|||"}));
    // Without the list every line and entry counts.
    z.desconsiderar = "";
    z.geraDivisao = 0;
    const std::string todos = Chama(*c, z).arquivo;
    EXPECT_NE(todos.find("|I200|1|08082023|350,00|N|\r\n"), std::string::npos) << todos;
    EXPECT_NE(todos.find("|I200|2|20082023|40,00|N|\r\n"), std::string::npos) << todos;
}

// Fault mended: the branches left out never narrow the second set, so its
// lines keep the value they have without a list, for every way of writing
// cost centres (they were written as an I200 without any I250).
TEST_F(SpedEcdTest, LeftOutBranchesLeaveTheSecondSetWhole) {
    auto c = Sessao();
    struct Caso {
        int g;
        std::string julho, setembro;
    } casos[] = {
        {0, Linhas({"|I200|1|12072023|80,00|N|", "|I250|3101||80,00|C||0|||", "|I250|1.1.01.101||80,00|D||0|||"}),
         Linhas({"|I200|1|14092023|90,00|N|", "|I250|1.1.01.101||90,00|C||0|||", "|I250|3101|10|60,00|D||0|||",
                 "|I250|3101|20|30,00|D||0|||"})},
        {1, Linhas({"|I200|1|12072023|80,00|N|", "|I250|3101||80,00|C||0|||", "|I250|1.1.01.101||80,00|D||0|||"}),
         Linhas({"|I200|1|14092023|90,00|N|", "|I250|1.1.01.101||90,00|C||0|||", "|I250|3101|10|60,00|D||0|||",
                 "|I250|3101|20|30,00|D||0|||"})},
        {2, Linhas({"|I200|1|12072023|80,00|N|", "|I250|3101||80,00|C||0|||", "|I250|1.1.01.101||80,00|D||0|||"}),
         Linhas({"|I200|1|14092023|90,00|N|", "|I250|1.1.01.101||90,00|C||0|||", "|I250|3101||90,00|D||0|||"})},
    };
    for (const Caso& k : casos) {
        for (const char* lista : {"3", ""}) {
            SCOPED_TRACE("pGeraDivisao " + std::to_string(k.g) + ", left out: '" + lista + "'");
            Exporta z;
            z.tipo = "Z";
            z.geraDivisao = k.g;
            z.desconsiderar = lista;
            z.anoMes = "202307";
            EXPECT_EQ(Chama(*c, z).arquivo, k.julho);
            z.anoMes = "202309";
            EXPECT_EQ(Chama(*c, z).arquivo, k.setembro);
        }
    }
}

// Each session has its own work file: two sessions of one user exporting
// different periods at once each receive their own book, and the file goes
// when the session ends.
TEST_F(SpedEcdTest, TwoSessionsOfOneUserExportAtOnce) {
    auto a = Sessao();
    auto b = Sessao();
    Exporta maio;
    maio.tipo = "Z";
    maio.anoMes = "202305";
    Exporta julho = maio;
    julho.anoMes = "202307";
    const std::string deMaio = Chama(*a, maio).arquivo;
    const std::string deJulho = Chama(*b, julho).arquivo;
    ASSERT_NE(deMaio, deJulho);
    for (int volta = 0; volta < 5; ++volta) {
        std::string ra, rb;
        std::thread ta([&] { ra = Chama(*a, maio).arquivo; });
        std::thread tb([&] { rb = Chama(*b, julho).arquivo; });
        ta.join();
        tb.join();
        EXPECT_EQ(ra, deMaio);
        EXPECT_EQ(rb, deJulho);
    }
    namespace fs = std::filesystem;
    auto arquivos = [&] {
        int n = 0;
        for (const auto& f : fs::directory_iterator(Home().path()))
            if (f.path().filename().string().starts_with("SPEDAuxTmp1_")) ++n;
        return n;
    };
    for (int i = 0; i < 100 && arquivos() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(arquivos(), 2);
    a.reset();
    for (int i = 0; i < 100 && arquivos() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(arquivos(), 1);
}

}  // namespace
