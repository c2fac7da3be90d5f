// The title lookups on a client's packet of the demo titles 9110 to 9120:
// returned cheques, payments with their terms, returns in a period, the
// customer-care history and the vehicle values of an open payable.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/testing/module_suite.h"
#include "relatorios_teste.h"

namespace {

using namespace relatorios_teste;

// The order matters, because rows are plain arrays matched to these names by position. Titulo
// fills the first ten columns, REVENDA to VAL_JUROS_MORA, and leaves the other eleven null.
const std::vector<std::string> kCampos = {
    "REVENDA",    "TITULO",     "DUPLICATA", "CLIENTE",    "TIPO",      "STATUS",       "ENVIADO",
    "OPERACAO",   "VAL_DESCONTO", "VAL_JUROS_MORA", "DEVOLUCAO_CH", "DEVOLUCAO", "PAGAMENTO", "VAL_PAGO",
    "MULTA",      "DESCONTO",   "ACRESCIMO", "FLOOR_PLAN", "HOLD_BACK", "CONTRIBUICAO", "BONUS"};

// A title row of the client's packet: the identity, status and the values
// the lookups read; the columns they write start empty.
Json Titulo(int titulo, const char* tipo, const char* status, int operacao = 0) {
    // The closing 5 and 7 land in VAL_DESCONTO and VAL_JUROS_MORA; the payable test relies on
    // both.
    Json linha = {1, titulo, "001", 1, tipo, status, 0, operacao, 5, 7};
    while (linha.size() < kCampos.size()) linha.push_back(nullptr);
    return linha;
}

// Every column is declared as a string of 20, even where the rows carry JSON numbers, so the
// lookups must cope with numbers in text columns.
Json Pacote(std::vector<Json> linhas) {
    Json campos = Json::array();
    for (const std::string& c : kCampos)
        campos.push_back({{"name", c}, {"type", "string"}, {"size", 20}, {"required", false}, {"flags", Json::array()}});
    return {{"$packet", {{"fields", campos}, {"rows", linhas}}}};
}

// The reference points into linhas, so the vector must outlive it. A missing title throws and
// fails the test instead of reading as zeros.
const Registro& DoTitulo(const std::vector<Registro>& linhas, int titulo) {
    for (const Registro& r : linhas)
        if (Num(r, "TITULO") == titulo) return r;
    throw std::runtime_error("title not in the packet");
}

class ConsultasTitulosTest : public dms::testing::ModuleSuite {};

// Title 9110 shows the subtraction: 500 paid less 200 in returned cheques leaves a PAGAMENTO of
// 300.
TEST_F(ConsultasTitulosTest, PaymentsLessReturnedChequesBonusAndAnEmptyFine) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    Json pacote = Pacote({Titulo(9110, "CH", "EM"), Titulo(9111, "DP", "PT"), Titulo(9112, "DP", "PT")});
    // The packet goes in and comes back as parameter 0. The payments call needs the DEVOLUCAO_CH
    // written here, so the two calls cannot change places.
    pacote = c->Call(kRelatorios, "BuscaDevolucoesCheques", {pacote, "", ""}).params[0];
    auto sem = c->Call(kRelatorios, "BuscaLancamentosEfetuados", {pacote, false, false, false, false, "", ""});
    auto linhas = Registros(sem.params[0]);
    EXPECT_EQ(Num(DoTitulo(linhas, 9110), "DEVOLUCAO_CH"), 200);
    EXPECT_EQ(Num(DoTitulo(linhas, 9110), "PAGAMENTO"), 300);
    EXPECT_EQ(Num(DoTitulo(linhas, 9110), "VAL_PAGO"), 500);
    EXPECT_EQ(Num(DoTitulo(linhas, 9111), "PAGAMENTO"), 1000);
    EXPECT_EQ(Num(DoTitulo(linhas, 9111), "DEVOLUCAO_CH"), 0);
    EXPECT_EQ(Num(DoTitulo(linhas, 9112), "PAGAMENTO"), 300);  // its fine is empty

    // Starts again from the packet with the cheques, not from the previous answer, so nothing is
    // counted twice. With the first flag on, the 1000 of title 9111 splits into 950 of payment and
    // 50 of bonus.
    auto com = c->Call(kRelatorios, "BuscaLancamentosEfetuados", {pacote, true, false, false, false, "", ""});
    linhas = Registros(com.params[0]);
    EXPECT_EQ(Num(DoTitulo(linhas, 9111), "PAGAMENTO"), 950);
    EXPECT_EQ(Num(DoTitulo(linhas, 9111), "BONUS"), 50);
}

// The title has returns of 70 in all, of which 30 fall within June, its first and last day
// included.
TEST_F(ConsultasTitulosTest, ReturnsOnEitherEndOfThePeriodCount) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    const Json pacote = Pacote({Titulo(9114, "DP", "EM")});
    struct Caso {
        const char *ini, *fim;
        double devolucao;
    };
    // The third case gives only a start and still expects the full 70: the period limits the sum
    // only when both ends are given.
    for (const Caso& caso : std::vector<Caso>{{"01/06/2026", "30/06/2026", 30}, {"", "", 70}, {"01/06/2026", "", 70}}) {
        const auto r = c->Call(kRelatorios, "BuscaDevolucoesEfetuados", {pacote, caso.ini, caso.fim});
        EXPECT_EQ(Num(Registros(r.params[0]).at(0), "DEVOLUCAO"), caso.devolucao) << caso.ini << "-" << caso.fim;
    }
}

// One title with three actions must give three rows, each repeating the title's identity beside
// its own text.
TEST_F(ConsultasTitulosTest, ThreeCustomerCareActionsAddThreeHistoryRows) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    const Json pacote = Pacote({Titulo(9113, "DP", "EM")});
    // The history packet goes in with columns but no rows; the names added below are the ones the
    // method has to fill.
    Json historico = {{"$packet",
                       {{"fields", Json::array()}, {"rows", Json::array()}}}};
    for (const char* nome : {"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "TIPO_DUPLICATA", "CLIENTE", "CONTATO",
                             "DES_PROVIDENCIA"})
        historico["$packet"]["fields"].push_back({{"name", nome}, {"type", "string"}, {"size", 100}});
    const auto r = c->Call(kRelatorios, "BuscaHistoricoTitulos", {pacote, historico});
    // The title packet is only read here, so it must come back identical.
    EXPECT_EQ(r.params[0], pacote);
    const auto linhas = Registros(r.params[1]);
    ASSERT_EQ(linhas.size(), 3u);
    std::vector<std::string> textos;
    for (const Registro& l : linhas) {
        EXPECT_EQ(l.at("TIPO_DUPLICATA"), "DP");
        EXPECT_EQ(Num(l, "TITULO"), 9113);
        textos.push_back(l.at("DES_PROVIDENCIA"));
    }
    // Sorting first keeps the check independent of the order in which the rows come.
    std::sort(textos.begin(), textos.end());
    EXPECT_EQ(textos, (std::vector<std::string>{"Cliente avisado por telefone", "Pagamento prometido",
                                                "Segunda via enviada"}));
}

// Only the "CP" title is open and payable; the "DP" one travels along to show that other titles
// are left alone.
TEST_F(ConsultasTitulosTest, AnOpenPayableTakesTheValuesOfItsLastVehicle) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    // The last argument fills OPERACAO, through which the payable is tied to its vehicles; the
    // other title keeps the default 0.
    const Json pacote = Pacote({Titulo(9120, "CP", "EM", 9120), Titulo(9111, "DP", "PT")});
    const auto r = c->Call(kRelatorios, "BuscaValoresAdicionais", {pacote});
    const auto linhas = Registros(r.params[0]);
    const Registro& cp = DoTitulo(linhas, 9120);
    EXPECT_EQ(Num(cp, "FLOOR_PLAN"), 120);
    EXPECT_EQ(Num(cp, "HOLD_BACK"), 220);
    EXPECT_EQ(Num(cp, "CONTRIBUICAO"), 320);
    EXPECT_EQ(Num(cp, "BONUS"), 420);
    // VAL_DESCONTO 5 plus the bonus of 420 gives 425, while ACRESCIMO takes the 7 of
    // VAL_JUROS_MORA as it is.
    EXPECT_EQ(Num(cp, "DESCONTO"), 425);  // the row's 5 plus the bonus
    EXPECT_EQ(Num(cp, "ACRESCIMO"), 7);
    // Num would read null as 0, so the null itself is checked to prove that the column was not
    // written.
    EXPECT_TRUE(DoTitulo(linhas, 9111).at("FLOOR_PLAN").is_null());
}

// Whole packets are compared, so the column list has to survive as well as the empty rows, even
// with all four flags on.
TEST_F(ConsultasTitulosTest, AnEmptyPacketComesBackEmpty) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    const Json vazio = Pacote({});
    EXPECT_EQ(c->Call(kRelatorios, "BuscaDevolucoesCheques", {vazio, "", ""}).params[0], vazio);
    EXPECT_EQ(c->Call(kRelatorios, "BuscaLancamentosEfetuados", {vazio, true, true, true, true, "", ""}).params[0],
              vazio);
}

}  // namespace
