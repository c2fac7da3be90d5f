// What the finance integration posts, end to end: a vehicle sale whose
// used vehicle settles the customer's receivable, and returns integrated
// with accounting per title, each through IntegraFinanceiro over the wire in
// a transaction of its own. The journal (CTB_LANCAMENTO) is read back against
// hand-computed tables (demo accounting codes: 912 suppliers 2.1.01.001 /
// cash 1.1.01.001, 914 sales returns 3.2.01.001 / customers 1.1.02.001, 915
// cash / customers, 910 stock 1.1.04.001 / suppliers); every journal entry
// balances and the balances (CTB_SALDO_ATUAL) follow the entries.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "financeiro_teste.h"

namespace {

using namespace financeiro_teste;

const Json kCallback = {{"$callback", "cbPfMensagem"}};
constexpr int kRetornosConcorrentes = 8;

// An open receivable of a sale (title = the invoice), of the given collection.
std::string Receber(int fat, double valor, const std::string& cobranca = "null") {
    char t[512];
    std::snprintf(t, sizeof t,
                  "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
                  "PAGAR_RECEBER, OPERACAO, FATOPERACAO, CONDICAO, DEPARTAMENTO, TIPO_COBRANCA) values (1, 1, %d, "
                  "'01', 96700, 'CR', 'EM', %.2f, 'R', %d, %d, 9303, 10, %s)",
                  fat, valor, fat + 500000, fat, cobranca.c_str());
    return t;
}

// A sale (billing operation venda, its receivable of the given collection)
// and its return (venda + 1) of value devolvido on 20/04/2027.
void VendaEDevolucao(std::vector<std::string>& linhas, int venda, double valorVenda, double devolvido,
                 const std::string& cobranca = "null") {
    auto junta = [&linhas](const std::vector<std::string>& mais) {
        linhas.insert(linhas.end(), mais.begin(), mais.end());
    };
    junta(NotaComItem(venda, "PV1", 96700, valorVenda, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(venda, 9303, 1, valorVenda));
    linhas.push_back(Receber(venda, valorVenda, cobranca));
    junta(NotaComItem(venda + 1, "DV7", 96700, devolvido, "2027-04-20", ", FATOPERACAO_ORIGINAL",
                     ", " + std::to_string(venda)));
    linhas.push_back(CondicaoDaOperacao(venda + 1, 96750, 1, devolvido));
}

void PreparaBanco(const std::string& database) {
    std::vector<std::string> linhas = {
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (96700, 'Cliente Contábil', 'F')",
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
        "SUBTIPO_TRANSACAO) values (1, 'DV7', 'Devolução de venda', 'E', 'E', 'D')",
        // The return's term condition, devolved automatically.
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, BLOQUEIA_CREDITO, DES_CONDICAO, "
        "DEVOLUCAO_AUTOMATICA) values (1, 96750, 'F', 'N', 'Devolução a prazo', 'S')",
        "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 96750, 30, 100)",
        // The branch posts returns per title; a return's leftover is a
        // payable of no origin.
        "update FIN_PARAMETRO set INT_CONTABIL_DEV = 'T', TIPO_DEVOLUCAO_AUTOMATICA = null, ORIGEM_CP = null "
        "where EMPRESA = 1 and REVENDA = 1",

        // The used vehicle: proposal 96700 of contact 96700 pays 15,000.00
        // with a used vehicle whose payable 96790/01 is owed to the customer.
        "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values "
        "(1, 1, 96700, 96700, 1)",
        "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO, "
        "DTA_VENCIMENTO, AVALIACAO, USADO_CP_EMPRESA, USADO_CP_REVENDA, USADO_CP_TITULO, USADO_CP_DUPLICATA, "
        "USADO_CP_CLIENTE, USADO_CP_TIPO) values (1, 1, 96700, 1, 1, 15000, '2027-04-10', 5, 1, 1, 96790, '01', "
        "96700, 'CP')",
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
        "PAGAR_RECEBER, OPERACAO, DEPARTAMENTO) values (1, 1, 96790, '01', 96700, 'CP', 'EM', 15000, 'P', 596790, 10)",
    };
    auto junta = [&linhas](const std::vector<std::string>& mais) {
        linhas.insert(linhas.end(), mais.begin(), mais.end());
    };
    // The vehicle sale: one bill of 15,000.00 due 10/04/2027.
    junta(NotaComItem(96700, "PV1", 96700, 15000, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96700, 9303, 1, 15000, ", DTA_VENCIMENTO_CHEQUE", ", '2027-04-10'"));
    // A sale of 1,000.00 returned for 1,200.00 (200.00 left over); one of
    // 500.00 whose receivable's collection ("X") has no reference.
    VendaEDevolucao(linhas, 96710, 1000, 1200);
    VendaEDevolucao(linhas, 96712, 500, 500, "'X'");
    // Sales returned whole, integrated at once by several sessions.
    for (int i = 0; i < kRetornosConcorrentes; ++i) VendaEDevolucao(linhas, 96720 + 2 * i, 100 + i, 100 + i);
    dms::testing::ModuleSuite::RunStatements(database, linhas);
}

class ContabilizacaoTest : public SuiteFinanceiro<ContabilizacaoTest> {
public:
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

protected:
    using Linhas = std::vector<std::map<std::string, std::string>>;

    // The rows of a statement read over the wire, every column as text
    // (amounts with two decimals, "null" for nulls).
    static Linhas Le(const std::string& sql) { return LinhasPelaRede(Sessao(), sql); }
    static std::string Um(const std::string& sql) {
        const Linhas l = Le(sql);
        return l.empty() ? "<none>" : l.front().begin()->second;
    }

    // The journal entries of a finance operation, by title and side.
    static Linhas Lancamentos(const std::string& operacao) {
        return Le(
            "select DOCUMENTO, CONTA, NATUREZA, VAL_LANCAMENTO as VALOR, ANO_MES, DIA, "
            "REVENDA, REVENDA_OPERACAO, ORIGEM, HIS_COMPLEMENTAR from CTB_LANCAMENTO where EMPRESA = 1 and "
            "OPERACAO = " +
            operacao + " order by DOCUMENTO, NATUREZA desc, LANCAMENTO");
    }

    using Esperado = std::tuple<std::string, std::string, std::string, std::string>;  // title, account, side, value
    static void Confere(const Linhas& l, const std::vector<Esperado>& esperado, const std::string& anoMes,
                        const std::string& dia) {
        ASSERT_EQ(l.size(), esperado.size());
        for (std::size_t i = 0; i < l.size(); ++i) {
            const auto& [documento, conta, natureza, valor] = esperado[i];
            auto linha = l[i];
            EXPECT_EQ(linha["DOCUMENTO"], documento) << i;
            EXPECT_EQ(linha["CONTA"], conta) << i;
            EXPECT_EQ(linha["NATUREZA"], natureza) << i;
            EXPECT_EQ(linha["VALOR"], valor) << i;
            EXPECT_EQ(linha["ANO_MES"], anoMes) << i;
            EXPECT_EQ(linha["DIA"], dia) << i;
            EXPECT_EQ(linha["REVENDA"], "1") << i;
            EXPECT_EQ(linha["REVENDA_OPERACAO"], "1") << i;
            EXPECT_EQ(linha["ORIGEM"], "T") << i;
        }
    }

    // Every journal entry (a main entry and its counterparts) balances, and
    // the branch division's balances of each account and month are the
    // entries' sums.
    static void ConfereDiarioESaldos() {
        EXPECT_EQ(Um("select count(*) from (select coalesce(LCO_ORIGEM, LANCAMENTO) as L, sum(case NATUREZA when "
                     "'D' then VAL_LANCAMENTO else -VAL_LANCAMENTO end) as S from CTB_LANCAMENTO group by 1) "
                     "where abs(S) > 0.001"),
                  "0");
        EXPECT_EQ(Um("select count(*) from CTB_LANCAMENTO L where LCO_ORIGEM is not null and not exists (select 1 "
                     "from CTB_LANCAMENTO P where P.EMPRESA = L.EMPRESA and P.LANCAMENTO = L.LCO_ORIGEM)"),
                  "0");
        const std::string diario =
            "select EMPRESA, REVENDA, CONTA, ANO_MES, sum(case NATUREZA when 'D' then VAL_LANCAMENTO else 0 end) D, "
            "sum(case NATUREZA when 'C' then VAL_LANCAMENTO else 0 end) C from CTB_LANCAMENTO group by 1, 2, 3, 4";
        const std::string saldos =
            "select EMPRESA, REVENDA, CONTA, ANO_MES, sum(VAL_DEBITO) D, sum(VAL_CREDITO) C from CTB_SALDO_ATUAL "
            "where TIPO_DIVISAO = 'R' group by 1, 2, 3, 4";
        EXPECT_NE(Um("select count(*) from CTB_SALDO_ATUAL"), "0");
        EXPECT_EQ(Um("select count(*) from (" + diario + ") J full join (" + saldos +
                     ") S on S.EMPRESA = J.EMPRESA and S.REVENDA = J.REVENDA and S.CONTA = J.CONTA and "
                     "S.ANO_MES = J.ANO_MES where J.CONTA is null or S.CONTA is null or abs(J.D - S.D) > 0.001 or "
                     "abs(J.C - S.C) > 0.001"),
                  "0");
    }

    static Integracao Integra(int fat) { return IntegraPelaRede(fat); }
};

// The used vehicle settles the sale's receivable: both payments under one
// new finance operation, posted on the invoice's date.
TEST_F(ContabilizacaoTest, UsedVehicleSettlementPostsBothPaymentsUnderTheNewOperation) {
    const Integracao r = Integra(96700);
    ASSERT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);
    const Linhas pg = Le(
        "select TIPO, TITULO, OPERACAO, REFCRUZADA, REVENDA_REFCRUZADA, VAL_PAGAMENTO from FIN_TITULO_PAGAMENTO "
        "where EMPRESA = 1 and REVENDA = 1 and TITULO in (96700, 96790) order by TIPO desc");
    ASSERT_EQ(pg.size(), 2u);
    EXPECT_EQ(pg[0].at("TIPO"), "CR");
    EXPECT_EQ(pg[0].at("REFCRUZADA"), "1006");
    EXPECT_EQ(pg[1].at("TIPO"), "CP");
    EXPECT_EQ(pg[1].at("REFCRUZADA"), "1007");
    EXPECT_EQ(pg[0].at("OPERACAO"), pg[1].at("OPERACAO"));
    EXPECT_EQ(Um("select STATUS from FIN_TITULO where TITULO = 96700 and TIPO = 'CR'"), "PT");
    EXPECT_EQ(Um("select STATUS from FIN_TITULO where TITULO = 96790 and TIPO = 'CP'"), "PT");
    Confere(Lancamentos(pg[0].at("OPERACAO")),
            {{"96700", "1.1.01.001", "D", "15000.00"},
             {"96700", "1.1.02.001", "C", "15000.00"},
             {"96790", "2.1.01.001", "D", "15000.00"},
             {"96790", "1.1.01.001", "C", "15000.00"}},
            "202703", "10");
    ConfereDiarioESaldos();
}

// A return with accounting per title: the receivable's devolution under the
// return's operation ("DN"), the 200.00 left over a payable to the customer
// ("L"); IntegraContabilidade "C" then nets the operation's accounts to 0.
TEST_F(ContabilizacaoTest, ReturnPostsItsDevolutionAndItsLeftoverAndTheReversalNetsThemToZero) {
    const Integracao r = Integra(96711);
    ASSERT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);
    EXPECT_EQ(Um("select STATUS from FIN_TITULO where TITULO = 96710 and TIPO = 'CR'"), "DE");
    EXPECT_EQ(Um("select REFCRUZADA from FIN_TITULO where TITULO = 96711 and TIPO = 'CP' and DUPLICATA = '01'"),
              "1008");
    Confere(Lancamentos("596711"),
            {{"96710", "3.2.01.001", "D", "1000.00"},
             {"96710", "1.1.02.001", "C", "1000.00"},
             {"96711", "1.1.04.001", "D", "200.00"},
             {"96711", "2.1.01.001", "C", "200.00"}},
            "202704", "20");
    EXPECT_EQ(Um("select HIS_COMPLEMENTAR from CTB_LANCAMENTO where OPERACAO = 596711 and DOCUMENTO = '96710' and "
                 "NATUREZA = 'D'"),
              "Devolução título 96710/01 CR nº 1 nf: 96710");
    EXPECT_EQ(Um("select HIS_COMPLEMENTAR from CTB_LANCAMENTO where OPERACAO = 596711 and DOCUMENTO = '96711' and "
                 "NATUREZA = 'D'"),
              "Título 96711/01 CP nf: 96711");
    ConfereDiarioESaldos();

    const std::string liquido =
        "select count(*) from (select CONTA, sum(case NATUREZA when 'D' then VAL_LANCAMENTO else -VAL_LANCAMENTO "
        "end) S from CTB_LANCAMENTO where OPERACAO = 596711 group by CONTA) where abs(S) > 0.001";
    EXPECT_EQ(Um(liquido), "4");
    EXPECT_EQ(Answer(Sessao(), "TdmIntegracaoContabilServer", "IntegraContabilidade",
                     {"C", nullptr, 1, 1, 1, 596711, kCallback, 0, 0.0, false, false, false}),
              true);
    EXPECT_EQ(Um(liquido), "0");
    ConfereDiarioESaldos();
}

// A return whose receivable has no cross reference answers false, and its
// transaction leaves nothing: no devolution, no title, no entry, no new
// operation.
TEST_F(ContabilizacaoTest, ReturnWithoutAReferenceAnswersFalseAndLeavesNothing) {
    const std::string operacoes = Um("select count(*) from GER_OPERACAO");
    const std::string lancamentos = Um("select count(*) from CTB_LANCAMENTO");
    const Integracao r = Integra(96713);
    EXPECT_EQ(r.resultado, false);
    ASSERT_FALSE(r.mensagens.empty());
    EXPECT_NE(r.mensagens[0].find("Referência cruzada não encontrada"), std::string::npos) << r.mensagens[0];
    EXPECT_NE(r.mensagens[0].find("Tipo Cobrança : X"), std::string::npos) << r.mensagens[0];
    EXPECT_EQ(Um("select count(*) from FIN_DEVOLUCAO where TITULO = 96712"), "0");
    EXPECT_EQ(Um("select STATUS from FIN_TITULO where TITULO = 96712 and TIPO = 'CR'"), "EM");
    EXPECT_EQ(Um("select count(*) from FIN_TITULO where FATOPERACAO = 96713"), "0");
    EXPECT_EQ(Um("select count(*) from CTB_LANCAMENTO"), lancamentos);
    EXPECT_EQ(Um("select count(*) from GER_OPERACAO"), operacoes);
}

// Returns integrated at once by several sessions post each under its own
// entry numbers.
TEST_F(ContabilizacaoTest, ConcurrentIntegrationsGetDistinctEntryNumbers) {
    std::vector<std::unique_ptr<Client>> sessoes;
    for (int i = 0; i < kRetornosConcorrentes; ++i) {
        sessoes.push_back(Session({{"TdmGeralServer", Json::array({""})},
                                   {"TdmIntegracaoContabilServer", Json::array({""})},
                                   {kFinanceiro, Json::array({"", false})}}));
        for (const auto& [metodo, valor] : {std::pair<const char*, Json>{"SetEmpresa", 1}, {"SetRevenda", 1},
                                           {"SetUsuario", 1}, {"SetDataProcessamento", "16/12/2026"}})
            sessoes.back()->Call(kAplicacao, metodo, {valor});
    }
    std::atomic<int> integradas{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRetornosConcorrentes; ++i)
        threads.emplace_back([&, i] {
            auto r = sessoes[i]->Call(kFinanceiro, "IntegraFinanceiro",
                                      {nullptr, 1, 1, 96721 + 2 * i, "INTERBASE", "S", "N", "16/12/2026", kCallback,
                                       -1, "", "", -1},
                                      [&, i](const std::string&, const Json& v) {
                                          ADD_FAILURE() << i << ": " << v.dump();
                                          return Json(true);
                                      });
            if (r.result == true) ++integradas;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(integradas.load(), kRetornosConcorrentes);
    const Linhas l = Le("select LANCAMENTO, OPERACAO from CTB_LANCAMENTO where OPERACAO between 596721 and 596735");
    EXPECT_EQ(l.size(), static_cast<std::size_t>(kRetornosConcorrentes * 2));
    std::set<std::string> numeros;
    std::set<std::string> operacoes;
    for (const auto& e : l) {
        numeros.insert(e.at("LANCAMENTO"));
        operacoes.insert(e.at("OPERACAO"));
    }
    EXPECT_EQ(numeros.size(), l.size());
    EXPECT_EQ(operacoes.size(), static_cast<std::size_t>(kRetornosConcorrentes));
    ConfereDiarioESaldos();
}

}  // namespace
