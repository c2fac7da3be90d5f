// The receivables position over the wire on the demo titles 9101 to 9109,
// measured on Monday 15/06/2026 with the limits 30, 60, 90 and 120 days.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/testing/module_suite.h"
#include "relatorios_teste.h"

namespace {

using namespace relatorios_teste;

// The client's selection: the titles of a number range with their paid and
// returned values; title 9106 carries a negotiated value of 80.
constexpr const char* kSelecao =
    "select T.EMPRESA, T.REVENDA, T.TITULO, T.DUPLICATA, T.CLIENTE, T.TIPO, T.STATUS, T.VAL_TITULO, "
    "coalesce((select sum(D.VAL_DEVOLUCAO) from FIN_DEVOLUCAO D where D.EMPRESA = T.EMPRESA and D.REVENDA = T.REVENDA "
    "and D.TITULO = T.TITULO and D.DUPLICATA = T.DUPLICATA and D.CLIENTE = T.CLIENTE and D.TIPO = T.TIPO), 0) "
    "as VAL_DEVOLUCAO, "
    "coalesce((select sum(P.VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO P where P.EMPRESA = T.EMPRESA "
    "and P.REVENDA = T.REVENDA and P.TITULO = T.TITULO and P.DUPLICATA = T.DUPLICATA and P.CLIENTE = T.CLIENTE "
    "and P.TIPO = T.TIPO), 0) as VAL_PAGAMENTO, "
    "0 as VAL_DEVOLUCAO_CHEQUE, cast(null as timestamp) as DTA_DEVOLUCAO_CHEQUE, "
    "case when T.TITULO = 9106 then 'S' else 'N' end as USA_VALOR_NEGOCIADO, "
    "case when T.TITULO = 9106 then 80 else 0 end as VAL_PAGTO_NG, "
    "T.DTA_EMISSAO, T.DTA_VENCIMENTO, T.DTA_CONTABIL, 'REC' as CODIGO_RESUMO, 'Receber' as DESCRICAO_RESUMO, "
    "T.DEPARTAMENTO, 'Vendas' as NOME_DEPARTAMENTO, T.BANCO, 'Banco do Brasil' as DES_BANCO, 10 as AGENCIA, "
    "'Cliente Um' as NOME_CLIENTE, '12345678909' as CGCCPF, 3 as VENDEDOR, 'Vendedor' as NOME_VENDEDOR, "
    "'Matriz' as NOME_REVENDA, 'Duplicata' as DES_TIPO, 1 as CONDICAO, 'A vista' as DES_CONDICAO, "
    "'Carteira' as DES_LOCAL, 'P1' as PLANO_CONTRATO, T.OPERACAO, 'C' as TIPO_COBRANCA, "
    "'Carteira' as DES_TIPO_COBRANCA, 'N' as PREVISAO, 1 as ORIGEM, 'Balcao' as NOME_ORIGEM, T.NOSSONUMERO, "
    "T.IDENTIFICACAO, T.HISTORICO "
    "from FIN_TITULO T where T.EMPRESA = :Empresa and T.REVENDA = :Revenda "
    "and T.TITULO between :TituloIni and :TituloFim order by T.TITULO, T.DUPLICATA";

// The arguments the tests vary; the remaining ones are fixed in Parametros. The defaults select
// all the demo titles, with detail rows, no breaks and the weekend rule on. "enviado" is a marker:
// it comes back unchanged when the report ends without an error, so a test can tell an untouched
// value from a message.
struct Opcoes {
    int tituloIni = 9101, tituloFim = 9109;
    bool somenteRes = false;
    int quebraCont = 0;
    std::string quebras;
    bool finalDeSemana = true;
    std::string erro = "enviado";
};

// The arguments go by position, so their order is the contract with PosicaoTitulos. Counted from
// 0, the error text is number 15, which Posicao reads back. An argument added or moved before it
// changes that index too.
Json Parametros(const Opcoes& o) {
    return {o.somenteRes,
            kSelecao,
            dms::client::ParamListValue({{"Empresa", "integer", 1},
                                         {"Revenda", "integer", 1},
                                         {"TituloIni", "integer", o.tituloIni},
                                         {"TituloFim", "integer", o.tituloFim}}),
            o.quebraCont,
            o.quebras,
            0,
            0,
            false,
            false,
            1,
            "15/06/2026",
            30,
            60,
            90,
            120,
            o.erro,
            o.finalDeSemana,
            true};
}

// What one call gives back: the rows of the result and the error text as the server left it.
struct Resposta {
    std::vector<Registro> linhas;
    std::string erro;
};

Resposta Posicao(dms::client::Client& c, const Opcoes& o) {
    const auto r = c.Call(kRelatorios, "PosicaoTitulos", Parametros(o));
    // The error text is an in and out argument, so its final value is taken from the returned
    // parameters and not from the result.
    return {Registros(r.result), r.params[15].get<std::string>()};
}

// Finds the detail row ("G") of one installment, or null when the report has none. The pointer
// leads into the caller's vector and holds only as long as that vector is neither changed nor
// destroyed. Title numbers are whole and small enough for a double to hold exactly, so comparing
// with == is sound.
const Registro* Detalhe(const std::vector<Registro>& linhas, double titulo, const std::string& duplicata = "001") {
    for (const Registro& r : linhas)
        if (r.at("TIPO_REGISTRO") == "G" && Num(r, "TITULO") == titulo && r.at("DUPLICATA") == duplicata) return &r;
    return nullptr;
}

// Gives copies of the summary rows ("R"), so the result outlives the vector it came from. Some
// tests pass the rows of a temporary answer and rely on this.
std::vector<Registro> Resumos(const std::vector<Registro>& linhas) {
    std::vector<Registro> out;
    for (const Registro& r : linhas)
        if (r.at("TIPO_REGISTRO") == "R") out.push_back(r);
    return out;
}

class PosicaoTitulosTest : public dms::testing::ModuleSuite {};

// Checks each detail row first and then the one summary row, whose totals must be the sums of
// those rows: 100 + 200 + 300 + 500 + 80 = 1180 overdue and 400 + 0.01 + 50 + 50 = 500.01 still to
// fall due.
TEST_F(PosicaoTitulosTest, DetailAndSummaryRowsMatchTheHandComputedTable) {
    auto c = Session({{kRelatorios}});
    const Resposta r = Posicao(*c, {});
    EXPECT_EQ(r.erro, "enviado");
    struct Esperado {
        double titulo;
        const char* duplicata;
        double vencido, aVencer;
    };
    const std::vector<Esperado> detalhes = {
        {9101, "001", 100, 0},   // 30 days overdue
        {9102, "001", 200, 0},   // 31 days
        {9103, "001", 300, 0},   // 121 days
        {9104, "001", 0, 400},   // due the Saturday before a Monday: still to fall due
        {9105, "001", 500, 0},   // due the Friday before: 3 days overdue
        {9106, "001", 80, 0},    // the negotiated value
        {9108, "001", 0, 0.01},  // paid short by a cent
        {9109, "001", 0, 50},    {9109, "002", 0, 50},
    };
    for (const Esperado& e : detalhes) {
        const Registro* d = Detalhe(r.linhas, e.titulo, e.duplicata);
        // The row is dereferenced just below, so a missing one has to end the test here.
        ASSERT_NE(d, nullptr) << e.titulo << "/" << e.duplicata;
        EXPECT_NEAR(Num(*d, "VENCIDO"), e.vencido, 1e-9) << e.titulo;
        EXPECT_NEAR(Num(*d, "AVENCER"), e.aVencer, 1e-9) << e.titulo;
        EXPECT_EQ(d->at("CLIENTE"), "1");
        EXPECT_EQ(d->at("NOME_BANCO"), "Banco do Brasil");
    }
    EXPECT_EQ(Detalhe(r.linhas, 9107), nullptr);  // paid in full: nowhere
    EXPECT_EQ(Detalhe(r.linhas, 9101)->at("HISTORICO"), "Vencido há 30 dias");

    const auto resumos = Resumos(r.linhas);
    ASSERT_EQ(resumos.size(), 1u);
    const Registro& s = resumos[0];
    EXPECT_EQ(s.at("CODIGO_RESUMO"), "REC");
    EXPECT_EQ(s.at("DESCRICAO_RESUMO"), "Receber");
    EXPECT_EQ(s.at("TIPO"), "DP");
    EXPECT_NEAR(Num(s, "VENCIDO"), 1180, 1e-6);
    // The limits are inclusive: the title at exactly 30 days counts here, giving 100 + 500 + 80 =
    // 680, while the one at 31 days opens the next band with its 200.
    EXPECT_NEAR(Num(s, "VENCIDA30"), 680, 1e-6);  // 30 days, 3 days and the negotiated 80
    EXPECT_NEAR(Num(s, "VENCIDA60"), 200, 1e-6);
    EXPECT_NEAR(Num(s, "VENCIDA90"), 0, 1e-6);
    EXPECT_NEAR(Num(s, "VENCIDA120"), 0, 1e-6);
    // The title at 121 days is one day past the last limit, so its 300 falls here and leaves the
    // 120 band at 0.
    EXPECT_NEAR(Num(s, "VENCIDAM120"), 300, 1e-6);
    // Both installments of 9109 count.
    EXPECT_NEAR(Num(s, "AVENCER"), 500.01, 1e-6);
    EXPECT_NEAR(Num(s, "AVENCER30"), 500.01, 1e-6);
    EXPECT_NEAR(Num(s, "AVENCERM120"), 0, 1e-6);
}

// Title 9104 fell due on Saturday 13/06, two days before the reference date. With the rule off its
// 400 counts as overdue and joins the first band: 680 + 400 = 1080.
TEST_F(PosicaoTitulosTest, WithoutTheWeekendRuleASaturdayTitleIsOverdue) {
    auto c = Session({{kRelatorios}});
    Opcoes o;
    o.finalDeSemana = false;
    const Resposta r = Posicao(*c, o);
    ASSERT_NE(Detalhe(r.linhas, 9104), nullptr);
    EXPECT_NEAR(Num(*Detalhe(r.linhas, 9104), "VENCIDO"), 400, 1e-9);
    EXPECT_NEAR(Num(Resumos(r.linhas).at(0), "VENCIDA30"), 1080, 1e-6);
}

TEST_F(PosicaoTitulosTest, BreakLabelsAndABadBreakCodeEndingTheReportInPErro) {
    auto c = Session({{kRelatorios}});
    Opcoes o;
    o.quebraCont = 1;
    o.quebras = "04";
    Resposta r = Posicao(*c, o);
    const Registro* d = Detalhe(r.linhas, 9101);
    ASSERT_NE(d, nullptr);
    // Code "04" breaks by bank. The label carries the plain number 1, the break key the same
    // number in three digits, and the description comes from DES_BANCO in the selection. With one
    // break asked for, the second label stays null.
    EXPECT_EQ(d->at("QUEBRA1S"), "Banco : 1");
    EXPECT_EQ(d->at("QUEBRA1"), "001");
    EXPECT_EQ(d->at("DESCRICAO_QUEBRA1"), "Banco do Brasil");
    EXPECT_TRUE(d->at("QUEBRA2S").is_null());

    o.quebraCont = 2;  // the second code is missing
    // The new answer replaces the rows that d points into, so d must not be read after this line.
    // The call itself does not throw: the failure arrives as an empty result with a text in place
    // of the marker.
    r = Posicao(*c, o);
    EXPECT_TRUE(r.linhas.empty());
    EXPECT_NE(r.erro, "enviado");
    EXPECT_FALSE(r.erro.empty());
}

TEST_F(PosicaoTitulosTest, OnlySummaryRowsAndAnEmptySelection) {
    auto c = Session({{kRelatorios}});
    Opcoes o;
    o.somenteRes = true;
    Resposta r = Posicao(*c, o);
    ASSERT_EQ(r.linhas.size(), 1u);
    EXPECT_EQ(r.linhas[0].at("TIPO_REGISTRO"), "R");
    // Leaving out the detail rows must not change the sums, which are the same as in the full
    // report.
    EXPECT_NEAR(Num(r.linhas[0], "VENCIDO"), 1180, 1e-6);
    EXPECT_NEAR(Num(r.linhas[0], "AVENCER"), 500.01, 1e-6);

    // Back to the defaults, so the summary-only flag does not carry over into the empty case.
    o = {};
    // A range whose start lies above its end matches no title. This is a valid report without
    // rows, not even a summary, and the marker stays as it was sent.
    o.tituloIni = 1;
    o.tituloFim = 0;
    r = Posicao(*c, o);
    EXPECT_TRUE(r.linhas.empty());
    EXPECT_EQ(r.erro, "enviado");
}

TEST_F(PosicaoTitulosTest, TheCallersOpenTransactionSurvivesTheReport) {
    auto c = Session({{kRelatorios}});
    ASSERT_TRUE(c->Call("TdmConexaoServer", "IniciaTransacao").result.get<bool>());
    ASSERT_TRUE(RunDml(*c, "insert into FIN_VALOR_INDICE (EMPRESA, INDICE, DTA_INDICE) values (1, 78, '2026-06-01')"));
    EXPECT_EQ(Resumos(Posicao(*c, {}).linhas).size(), 1u);
    // The two counts work together. Finding 1 here shows that the report did not roll the caller's
    // insert back, and finding 0 after the rollback shows that it did not commit it either.
    EXPECT_EQ(SqlText(*c, "select count(*) from FIN_VALOR_INDICE where INDICE = 78"), "1");
    ASSERT_TRUE(c->Call("TdmConexaoServer", "RollbackTransacao").result.get<bool>());
    EXPECT_EQ(SqlText(*c, "select count(*) from FIN_VALOR_INDICE where INDICE = 78"), "0");
}

// The two ranges do not overlap and have different totals: 100 + 200 + 300 = 600 for the first,
// and 500 + 80 = 580 overdue with 400 to fall due for the second. Rows or totals leaking between
// the sessions would show in the figures.
TEST_F(PosicaoTitulosTest, TwoClientsAtOnceEachGetTheirOwnFigures) {
    auto a = Session({{kRelatorios}});
    auto b = Session({{kRelatorios}});
    Opcoes oa, ob;
    oa.tituloFim = 9103;
    ob.tituloIni = 9104;
    ob.tituloFim = 9106;
    for (int i = 0; i < 5; ++i) {
        // The async policy starts each call on a thread of its own. Under the default policy a
        // call could wait for its get() and the two would run one after the other. Both are
        // started before either result is awaited.
        auto fa = std::async(std::launch::async, [&] { return Posicao(*a, oa); });
        auto fb = std::async(std::launch::async, [&] { return Posicao(*b, ob); });
        const auto ra = Resumos(fa.get().linhas);
        const auto rb = Resumos(fb.get().linhas);
        ASSERT_EQ(ra.size(), 1u);
        ASSERT_EQ(rb.size(), 1u);
        EXPECT_NEAR(Num(ra[0], "VENCIDO"), 600, 1e-6);
        EXPECT_NEAR(Num(ra[0], "AVENCER"), 0, 1e-6);
        EXPECT_NEAR(Num(rb[0], "VENCIDO"), 580, 1e-6);
        EXPECT_NEAR(Num(rb[0], "AVENCER"), 400, 1e-6);
    }
}

}  // namespace
