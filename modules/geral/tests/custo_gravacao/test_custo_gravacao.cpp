// The last steps of the incoming-invoice consolidation: the item rebate, the
// average cost of an item row, the negative-cost refusal, and the write-back
// of a small invoice (item rows, their IBS/CBS rows, the remainders of the
// spread header amounts, the header totals and the invoice total), read back
// from the database.
//
// The steps run on a hand-built consolidation state (the working list as the
// computing passes leave it) over a fresh embedded demo database with the
// suite's own rows (company 1; items 8401-8403; invoices 8400xx, series "U").
// Every expected value is worked out by hand from the rules.
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "consolidacao_teste.h"
#include "custo_gravacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "nota_entrada.h"

namespace {

using namespace dms::notaentrada;
using namespace dms::notaentrada::teste;
namespace db = dms::db;

const char* const kLinhas[] = {
    // Part groups: 84 and 86 carry a rebate; 85 has no group row.
    "INSERT INTO PEC_GRUPO (MARCA, GRUPO, EMPRESA, PER_REBATE) VALUES ('1', 84, 1, 3.5)",
    "INSERT INTO PEC_GRUPO (MARCA, GRUPO, EMPRESA, PER_REBATE) VALUES ('1', 86, 1, 12.5)",
    "INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, MARCA, GRUPO, SITUACAO, "
    "IPI_VENDA) VALUES (1, 8401, 'C4-8401', 'Filtro de ar', '1', 84, 'A', 'S')",
    "INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, MARCA, GRUPO, SITUACAO) "
    "VALUES (1, 8402, 'C4-8402', 'Palheta', '1', 85, 'A')",
    "INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, MARCA, GRUPO, SITUACAO) "
    "VALUES (1, 8403, 'C4-8403', 'Lâmpada', '1', 86, 'A')",
    // A purchase that marks conferred items, a return and a sale.
    "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
    "SUBTIPO_TRANSACAO, MARCAR_ITENS_CONFERE) VALUES (1, 'EC4', 'Compra de peças', 'E', 'E', 'N', 'S')",
    "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
    "SUBTIPO_TRANSACAO) VALUES (1, 'ED4', 'Devolução de peças', 'E', 'E', 'D')",
    "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
    "SUBTIPO_TRANSACAO) VALUES (1, 'SV4', 'Venda de peças', 'S', 'S', 'N')",
    // An operation code of simple remittance; purchase receipt control.
    "INSERT INTO FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, SIMPLES_REMESSA_FCA) "
    "VALUES (1, 1, 84001, 'S')",
    "UPDATE OR INSERT INTO PEC_PARAMETRO (EMPRESA, REVENDA, CONTROLE_RECEBIMENTO_COMPRA) VALUES (1, 1, 'S') "
    "MATCHING (EMPRESA, REVENDA)",
    // Branch 2 does not block zeroed orders; contact 8402 returned an invoice
    // whose net total is zero.
    "UPDATE OFI_PARAMETRO SET BLOQUEAR_OS_ZERADA = 'N' WHERE EMPRESA = 1 AND REVENDA = 2",
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, FATOPERACAO, TOT_NOTA_FISCAL, VALDESCONTO) VALUES (1, 2, 840091, 'U', 'SV4', 1, 84091, 50, 50)",
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, FATOPERACAO_ORIGINAL) VALUES (1, 2, 840090, 'U', 'ED4', 1, 8402, 84091)",

    // Invoice 840001: rebate and cost rows.
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, TOT_MERCADORIA) VALUES (1, 1, 840001, 'U', 'EC4', 1, 260)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840001, 'U', 'EC4', 1, 1, 8401, 1, "
    "200)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840001, 'U', 'EC4', 1, 2, 8402, 1, "
    "50)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840001, 'U', 'EC4', 1, 3, 8403, 1, "
    "10)",

    // Invoice 840010: the write-back. Three items of 100.00 with IPI 5.00,
    // freight 30.00, discount 30.00, customs expenses 1.00 to spread; the
    // first row has a simple-remittance operation code, the third an order.
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, TOT_MERCADORIA, TOT_IPI, VAL_FRETE, VALDESCONTO, VAL_DESP_ADUANEIRA, "
    "FRETE_USA_CODTRBUT_ITEM, BASE_ICMS_FRETE, VAL_ICM_FRETE_SEGURO, BASE_ICMS_FSEE, SOMA_ICMS_NORMAL_CUSTO, "
    "NOTA_PRODUTO_IMPORTADO, TOT_NOTA_FISCAL) VALUES (1, 1, 840010, 'U', 'EC4', 1, 8401, 300, 15, 30, 30, 1, 'N', 30, "
    "4, 30, 'I', 'N', 1)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, VAL_IPI, CODFISCAL_OPERACAO) "
    "VALUES (1, 1, 840010, 'U', 'EC4', 1, 1, 8401, 1, 100, 5, 84001)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, VAL_IPI) "
    "VALUES (1, 1, 840010, 'U', 'EC4', 1, 2, 8402, 1, 100, 5)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, VAL_IPI, PEDIDO) "
    "VALUES (1, 1, 840010, 'U', 'EC4', 1, 3, 8403, 1, 100, 5, 77)",
    "INSERT INTO FAT_MOVIMENTO_IMPOSTOS (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM_ITEM) VALUES (1, 1, 840010, 'U', 'EC4', 1, 1)",
    "INSERT INTO FAT_MOVIMENTO_IMPOSTOS (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM_ITEM) VALUES (1, 1, 840010, 'U', 'EC4', 1, 2)",

    // Invoices 840020 (branch 1) and 840021 (branch 2, contact 8402): the
    // first of two rows costs less than nothing.
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, TOT_MERCADORIA) VALUES (1, 1, 840020, 'U', 'EC4', 1, 8401, 110)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840020, 'U', 'EC4', 1, 1, 8401, 1, "
    "10)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840020, 'U', 'EC4', 1, 2, 8402, 1, "
    "100)",
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, CONTATO, TOT_MERCADORIA) VALUES (1, 2, 840021, 'U', 'EC4', 1, 8402, 110)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 2, 840021, 'U', 'EC4', 1, 1, 8401, 1, "
    "10)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 2, 840021, 'U', 'EC4', 1, 2, 8402, 1, "
    "100)",

    // Invoice 840030: accessories under the item's tax code.
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, TOT_MERCADORIA, FRETE_USA_CODTRBUT_ITEM) VALUES (1, 1, 840030, 'U', 'EC4', 1, 100, 'S')",

    // Invoice 840050: a Simples Nacional credit of 9.00 over two taxed
    // items of 100.00 and one exempt item of 100.00.
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, TOT_MERCADORIA, VAL_CREDITO_ICMS_SIMPLES_NAC) VALUES (1, 1, 840050, 'U', 'EC4', 1, 300, 9)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840050, 'U', 'EC4', 1, 1, 8401, 1, "
    "100)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840050, 'U', 'EC4', 1, 2, 8402, 1, "
    "100)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840050, 'U', 'EC4', 1, 3, 8403, 1, "
    "100)",

    // Invoice 840060: imported goods whose header ICMS (base 100.00, value
    // 18.00) is spread over three taxed items of 100.00.
    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, TOT_MERCADORIA, NOTA_PRODUTO_IMPORTADO, VAL_BASE_ICMS, VAL_ICMS) "
    "VALUES (1, 1, 840060, 'U', 'EC4', 1, 300, 'S', 100, 18)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840060, 'U', 'EC4', 1, 1, 8401, 1, "
    "100)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840060, 'U', 'EC4', 1, 2, 8402, 1, "
    "100)",
    "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) VALUES (1, 1, 840060, 'U', 'EC4', 1, 3, 8403, 1, "
    "100)",
};

// Invoices 840040 and 840041, alike, for the remainders: the first row has
// no PIS, IPI, credit or other ICMS; the second has them all.
std::vector<std::string> LinhasRestos() {
    std::vector<std::string> sql;
    for (const char* numero : {"840040", "840041"}) {
        const std::string chave = std::string("1, 1, ") + numero + ", 'U', 'EC4', 1";
        sql.push_back(
            "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, TOT_MERCADORIA, VAL_PIS, VAL_COFINS, VAL_BASE_IPI, "
            "VAL_CREDITO_ICMS_SIMPLES_NAC, BASE_ICMS_AUX_OUTROS, VAL_SERVICO_COMANDER) VALUES (" +
            chave + ", 200, 1.66, 7.60, 100, 2.50, 50.02, 0.30)");
        sql.push_back(
            "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, "
            "VAL_CUSTO_MEDIO) VALUES (" +
            chave + ", 1, 8401, 1, 100, 10)");
        sql.push_back(
            "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, VAL_PIS, "
            "VAL_COFINS, VAL_IPI, VAL_BASE_IPI, VAL_CREDITO_ICMS_SIMPLES_NAC, BASE_ICMS_AUX_OUTROS, "
            "VAL_CUSTO_MEDIO) VALUES (" +
            chave + ", 2, 8402, 1, 100, 1.65, 7.60, 5, 99.99, 2, 50, 80)");
    }
    return sql;
}

// The suite's rows: the fixed ones, then the two invoices of the remainders.
std::vector<std::string> Linhas() {
    std::vector<std::string> sql(std::begin(kLinhas), std::end(kLinhas));
    for (std::string& linha : LinhasRestos()) sql.push_back(std::move(linha));
    return sql;
}

// One consolidation of an invoice of the suite (series "U", type "EC4"),
// its header, item and IBS/CBS rows read as the set-up reads them.
struct Consolidacao {
    GeralTeste geral;
    bool erro = false;
    ContextoNotaEntrada ctx;

    Consolidacao(db::Connection& conexao, int revenda, int numero)
        : geral(conexao, revenda), ctx{geral, conexao, nullptr, erro} {
        CarregaNota(ctx, revenda, numero, "U", "EC4");
        ctx.subtipoTransacao = "N";
        ctx.calculaPisCofins = "N";
    }
};

class CustoGravacaoTest : public SuiteConsolidacao {
public:
    static void SetUpTestSuite() { SuiteConsolidacao::SetUpTestSuite(Linhas()); }

protected:
    static db::Row Linha(const std::string& sql, const db::Params& params = {}) {
        return Banco().Query(sql, params).SingleRow();
    }
    static db::Row Item(int revenda, int numero, int ordem) {
        return Linha(
            "select * from FAT_MOVIMENTO_ITEM where EMPRESA = 1 and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
            ":Numero and SERIE_NOTA_FISCAL = 'U' and TIPO_TRANSACAO = 'EC4' and CONTADOR = 1 and ORDEM = :Ordem",
            {{"Revenda", revenda}, {"Numero", numero}, {"Ordem", ordem}});
    }
    static db::Row Nota(int revenda, int numero) {
        return Linha(
            "select * from FAT_MOVIMENTO_CAPA where EMPRESA = 1 and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
            ":Numero and SERIE_NOTA_FISCAL = 'U' and TIPO_TRANSACAO = 'EC4' and CONTADOR = 1",
            {{"Revenda", revenda}, {"Numero", numero}});
    }
};

// --- rebate ----------------------------------------------------------------------

TEST_F(CustoGravacaoTest, RebateVemDoGrupoDaPecaEDeixaIntactaAPecaSemGrupo) {
    Consolidacao c(Banco(), 1, 840001);
    for (RegistroNota& linha : c.ctx.itens) CalculaRebateItem(c.ctx, linha);

    struct Esperado {
        int ordem;
        bool calculado;
        double rebate, base, percentual;
    };
    const Esperado casos[] = {
        {1, true, 7.00, 200.00, 3.5},  // 200.00 x 3.5%
        {2, false, 0, 0, 0},           // group 85 has no row
        {3, true, 1.25, 10.00, 12.5},  // 10.00 x 12.5%
    };
    for (const auto& e : casos) {
        SCOPED_TRACE("ORDEM " + std::to_string(e.ordem));
        const db::Row r = Item(1, 840001, e.ordem);
        if (!e.calculado) {
            EXPECT_TRUE(r["VAL_REBATE"].IsNull());
            EXPECT_TRUE(r["VAL_BASE_REBATE"].IsNull());
            EXPECT_TRUE(r["VAL_PER_REBATE"].IsNull());
            continue;
        }
        EXPECT_NEAR(V(r, "VAL_REBATE"), e.rebate, 0.00005);
        EXPECT_NEAR(V(r, "VAL_BASE_REBATE"), e.base, 0.00005);
        EXPECT_NEAR(V(r, "VAL_PER_REBATE"), e.percentual, 0.00005);
    }
}

// --- average cost ------------------------------------------------------------------

// The item of every cost case: 100.00 less a discount of 10.00, IPI 5.00,
// ICMS 18.00, freight 5.00, PIS 1.65 and COFINS 7.60; the row carries the
// same ICMS and 2.00 of accessory ICMS. With no code in the header, a
// processing date after February 2004 and no IPI rule for parts the cost is
// 100 - 10 + 5 (IPI) + 5 (freight) - 1.65 - 7.60 = 90.75.
struct CasoCusto {
    const char* nome;
    std::function<void(Consolidacao&, RegistroNota&, RItemLista&)> prepara;
    double custo;          // VAL_CUSTO_MEDIO
    double semICMSRetido;  // VAL_CUSTO_MEDIO_SEM_ICMSRET
};

TEST_F(CustoGravacaoTest, CustoMedioSegueAsRegrasDoCabecalhoEDaTransacao) {
    auto nota = [](const char* coluna, const char* valor) {
        return [=](Consolidacao& c, RegistroNota&, RItemLista&) { c.ctx.nota.Define(coluna, valor); };
    };
    auto data = [](int ano, int mes, int dia) {
        return [=](Consolidacao& c, RegistroNota&, RItemLista&) {
            c.geral.Aplicacao->SetDataProcessamento(kdt::EncodeDate(ano, mes, dia));
        };
    };
    auto importada = [](Consolidacao& c, RegistroNota& l, RItemLista& it) {
        c.ctx.nota.Define("NOTA_PRODUTO_IMPORTADO", "S");
        c.ctx.nota.Define("SOMA_ICMS_NORMAL_CUSTO", "S");
        c.ctx.nota.Define("VAL_IPI_CUSTO", "S");
        l.Define("VAL_DESP_ADUANEIRA", 3.0);
        l.Define("VAL_TXSISCOMEX", 2.0);
        l.Define("VAL_MAJORACAO_COFINS", 1.0);
        it.Imposto_importacao = 10;
    };
    const std::vector<CasoCusto> casos{
        {"sem código de ICMS", [](Consolidacao&, RegistroNota&, RItemLista&) {}, 90.75, 90.75},
        // "S": + the item's ICMS (no other ICMS on the row) + accessory ICMS.
        {"S soma ICMS e acessórios", nota("SOMA_ICMS_NORMAL_CUSTO", "S"), 110.75, 110.75},
        {"I soma o ICMS", nota("SOMA_ICMS_NORMAL_CUSTO", "I"), 108.75, 108.75},
        {"D subtrai ICMS e acessórios", nota("SOMA_ICMS_NORMAL_CUSTO", "D"), 70.75, 70.75},
        {"T soma o ICMS outros",
         [](Consolidacao& c, RegistroNota& l, RItemLista&) {
             c.ctx.nota.Define("SOMA_ICMS_NORMAL_CUSTO", "T");
             l.Define("VALOR_ICMS_AUX_OUTROS", 3.0);
         },
         93.75, 93.75},
        {"X subtrai o ICMS outros",
         [](Consolidacao& c, RegistroNota& l, RItemLista&) {
             c.ctx.nota.Define("SOMA_ICMS_NORMAL_CUSTO", "X");
             l.Define("VALOR_ICMS_AUX_OUTROS", 3.0);
         },
         87.75, 87.75},
        {"I soma também o FCP",
         [](Consolidacao& c, RegistroNota& l, RItemLista&) {
             c.ctx.nota.Define("SOMA_ICMS_NORMAL_CUSTO", "I");
             l.Define("VAL_ICMS_COMB_POBREZA", 1.5);
         },
         110.25, 110.25},
        {"O subtrai também o FCP",
         [](Consolidacao& c, RegistroNota& l, RItemLista&) {
             c.ctx.nota.Define("SOMA_ICMS_NORMAL_CUSTO", "O");
             l.Define("VAL_ICMS_COMB_POBREZA", 1.5);
         },
         69.25, 69.25},
        {"janeiro de 2004 mantém a COFINS", data(2004, 1, 31), 98.35, 98.35},
        {"fevereiro de 2004 tira a COFINS", data(2004, 2, 1), 90.75, 90.75},
        {"lucro presumido não tira PIS/COFINS",
         [](Consolidacao& c, RegistroNota&, RItemLista&) { c.ctx.lucroPresumido = true; }, 100.00, 100.00},
        {"transferência de entrada não tira PIS/COFINS",
         [](Consolidacao& c, RegistroNota&, RItemLista&) { c.ctx.subtipoTransacao = "T"; }, 100.00, 100.00},
        {"acréscimo da transação",
         [](Consolidacao& c, RegistroNota&, RItemLista&) {
             c.ctx.tipoTransacaoRow->Define("APLICA_PCT_ACRESC_CUSTOMED", "S");
             c.ctx.tipoTransacaoRow->Define("PCT_ACRESC_CUSTO_MED", 10.0);
         },
         99.825, 90.75},
        {"ICMS retido no custo",
         [](Consolidacao& c, RegistroNota& l, RItemLista&) {
             c.ctx.nota.Define("SOMA_ICMRET_CUSTO", "S");
             l.Define("VAL_ICMS_RETIDO", 7.0);
             l.Define("VALOR_ICMSRET_ARECOLHER", 1.0);
             l.Define("VAL_FCP_ST_ARECOLHER", 0.25);
         },
         99.00, 90.75},
        {"regime especial de ST deixa o retido fora",
         [](Consolidacao& c, RegistroNota& l, RItemLista&) {
             c.ctx.nota.Define("SOMA_ICMRET_CUSTO", "S");
             c.ctx.nota.Define("REGIME_ESPECIAL_ST", "S");
             l.Define("VAL_ICMS_RETIDO", 7.0);
         },
         90.75, 90.75},
        {"FCP da ST", [](Consolidacao&, RegistroNota& l, RItemLista&) { l.Define("VAL_FCP_ST", 0.5); }, 91.25, 91.25},
        {"crédito do Simples Nacional",
         [](Consolidacao&, RegistroNota& l, RItemLista&) { l.Define("VAL_CREDITO_ICMS_SIMPLES_NAC", 4.0); }, 86.75,
         86.75},
        {"entrada para industrialização tira o IPI", nota("ENTRADA_INDUSTRIALIZACAO", "S"), 80.75, 80.75},
        {"ICMS desonerado descontado",
         [](Consolidacao& c, RegistroNota&, RItemLista& it) {
             c.ctx.nota.Define("ICMSDESONERADO_DESCONTADONOTA", "S");
             it.Vlr_ICMS_Desonerado = 2;
         },
         88.75, 88.75},
        {"ICMS do frete de pessoa física deduzido",
         [](Consolidacao& c, RegistroNota&, RItemLista& it) {
             c.ctx.nota.Define("DEDUZ_ICMS_FPF_CUSTO_PECA", "S");
             it.Vlr_ICMS_FretePF = 120;
         },
         89.55, 89.55},
        {"P não deduz quando o frete entra na base do retido",
         [](Consolidacao& c, RegistroNota&, RItemLista& it) {
             c.ctx.nota.Define("DEDUZ_ICMS_FPF_CUSTO_PECA", "P");
             c.ctx.parametros.Soma_FretePF_ICMRet = true;
             c.ctx.parametros.EstPecas_ST = true;
             it.Vlr_ICMS_FretePF = 120;
         },
         90.75, 90.75},
        {"P deduz quando a revenda não tira o ICMS do frete",
         [](Consolidacao& c, RegistroNota&, RItemLista& it) {
             c.ctx.nota.Define("DEDUZ_ICMS_FPF_CUSTO_PECA", "P");
             c.ctx.revendaRow->Define("NAOTIRA_ICMS_FRETEPF_ICMRET", "S");
             c.ctx.parametros.Soma_FretePF_ICMRet = true;
             c.ctx.parametros.EstPecas_ST = true;
             it.Vlr_ICMS_FretePF = 120;
         },
         89.55, 89.55},
        {"ICMS antecipado no custo",
         [](Consolidacao& c, RegistroNota&, RItemLista& it) {
             c.ctx.nota.Define("SOMA_ICMS_ANTECIPADO_CUSTO", "S");
             it.Val_icms_antecipado = 3;
         },
         93.75, 93.75},
        {"peça que tributa IPI numa compra não soma o IPI",
         [](Consolidacao& c, RegistroNota&, RItemLista&) { c.geral.Aplicacao->SetTributa_IPI_Pecas(true); }, 85.75,
         85.75},
        {"peça que tributa IPI numa transferência soma o IPI",
         [](Consolidacao& c, RegistroNota&, RItemLista&) {
             c.geral.Aplicacao->SetTributa_IPI_Pecas(true);
             c.ctx.subtipoTransacao = "T";
         },
         100.00, 100.00},
        // 100 - 10 + (3 + 10 + 2) customs + 5 IPI ("S") + 18 + 2 ICMS ("S")
        // + 5 freight + 1 COFINS surcharge; imports keep PIS/COFINS.
        {"importada", importada, 136.00, 136.00},
        // Paraná without SOMA_ICMS_NORMAL: - 18 - 2 in place of the code.
        {"importada no Paraná",
         [&](Consolidacao& c, RegistroNota& l, RItemLista& it) {
             importada(c, l, it);
             c.ctx.nota.Define("SOMA_ICMS_NORMAL", "N");
             c.ctx.revendaRow->Define("UF", "PR");
         },
         96.00, 96.00},
        // With a net weight only the customs expenses enter.
        {"importada com peso líquido",
         [&](Consolidacao& c, RegistroNota& l, RItemLista& it) {
             importada(c, l, it);
             c.ctx.nota.Define("VAL_PESO_LIQUIDO", 12.0);
         },
         124.00, 124.00},
    };

    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Consolidacao c(Banco(), 1, 840001);
        RegistroNota& linha = c.ctx.itens.front();
        linha.Define("VAL_ICMS", 18.0);
        linha.Define("VAL_ICMS_FRETE_SEGURO", 2.0);
        RItemLista item;
        item.OrdemItem = 1;
        item.CodigoItem = item.CodigoItemAtual = 8401;
        item.Vlr_Total = 100;
        item.Vlr_Desc = 1000;
        item.Vlr_IPI = 5;
        item.Vlr_ICMS = 1800;
        item.Vlr_Frete = 500;
        item.Vlr_PIS = 165;
        item.Vlr_COFINS = 760;
        caso.prepara(c, linha, item);
        CalculaCustoMedioItem(c.ctx, linha, item);
        EXPECT_NEAR(linha.Valor("VAL_CUSTO_MEDIO"), caso.custo, 0.000001);
        EXPECT_NEAR(linha.Valor("VAL_CUSTO_MEDIO_SEM_ICMSRET"), caso.semICMSRetido, 0.000001);
    }
}

TEST_F(CustoGravacaoTest, CustoInformadoFicaQuandoPedidoOuNaDevolucao) {
    struct Caso {
        const char* nome;
        bool usarCustoMedio;
        const char* subtipo;
        double custoDaLinha;
        double esperado;
    };
    const Caso casos[] = {
        {"UsarCustoMedio mantém o custo", true, "N", 55.55, 55.55},
        {"devolução com custo de 0,01 o mantém", false, "D", 0.01, 0.01},
        {"devolução com custo menor que 0,01 é recalculada", false, "D", 0.005, 90.75},
        {"compra recalcula o custo", false, "N", 55.55, 90.75},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Consolidacao c(Banco(), 1, 840001);
        c.ctx.parametros.UsarCustoMedio = caso.usarCustoMedio;
        c.ctx.subtipoTransacao = caso.subtipo;
        RegistroNota& linha = c.ctx.itens.front();
        linha.Define("VAL_CUSTO_MEDIO", caso.custoDaLinha);
        RItemLista item;
        item.Vlr_Total = 100;
        item.Vlr_Desc = 1000;
        item.Vlr_IPI = 5;
        item.Vlr_Frete = 500;
        item.Vlr_PIS = 165;
        item.Vlr_COFINS = 760;
        // The cost is computed anyway (the negative-cost check reads it).
        EXPECT_NEAR(CalculaCustoMedioItem(c.ctx, linha, item), 9075, 0.0001);
        EXPECT_NEAR(linha.Valor("VAL_CUSTO_MEDIO"), caso.esperado, 0.000001);
    }
}

// --- negative cost -----------------------------------------------------------------

// Invoice rows: the first item costs 10.00 - 15.00 of discount = -5.00, the
// second 100.00.
void MontaListaNegativa(Consolidacao& c) {
    RItemLista primeiro;
    primeiro.OrdemItem = 1;
    primeiro.CodigoItem = primeiro.CodigoItemAtual = 8401;
    primeiro.Vlr_Total = 10;
    primeiro.Vlr_Desc = 1500;
    RItemLista segundo;
    segundo.OrdemItem = 2;
    segundo.CodigoItem = segundo.CodigoItemAtual = 8402;
    segundo.Vlr_Total = 100;
    c.ctx.lista = {primeiro, segundo};
}

TEST_F(CustoGravacaoTest, CustoNegativoDeUmItemQueNaoEOUltimoRecusaANota) {
    Consolidacao c(Banco(), 1, 840020);
    MontaListaNegativa(c);
    GravaItens(c.ctx);
    try {
        VerificaCustoNegativo(c.ctx);
        FAIL() << "a negative cost must refuse the invoice";
    } catch (const Recusa& r) {
        EXPECT_EQ(r.mensagem,
                  "mtError#$#A Nota Fiscal gerou custo médio negativo [-5,00].\r\nA operação não será efetuada.");
    }
    EXPECT_TRUE(c.erro);
    // The rows already written stay written.
    EXPECT_NEAR(V(Item(1, 840020, 1), "VAL_CUSTO_MEDIO"), -5.00, 0.00001);
    EXPECT_NEAR(V(Item(1, 840020, 2), "VAL_CUSTO_MEDIO"), 100.00, 0.00001);
}

TEST_F(CustoGravacaoTest, CustoNegativoAceitoQuandoOContatoTemDevolucaoZerada) {
    // Branch 2 does not block zeroed orders and contact 8402 returned an
    // invoice of net total zero: the negative cost is taken as zero.
    Consolidacao c(Banco(), 2, 840021);
    MontaListaNegativa(c);
    GravaItens(c.ctx);
    EXPECT_NO_THROW(VerificaCustoNegativo(c.ctx));
    EXPECT_FALSE(c.erro);
}

// --- write-back ----------------------------------------------------------------------

// Invoice 840010 as the computing passes leave it: three items of 100.00
// with a discount of 10.00, freight of 10.00 (cents in the list), IPI 5.00,
// an ICMS base of 90.00 at 18% (16.20) and CBS 0.90 each; the header sums
// of the ICMS steps; print mode (the header's ICMS from the item sums).
void MontaNotaGravacao(Consolidacao& c) {
    auto& p = c.ctx.parametros;
    p.ImprimeNota = true;
    p.GravarDados = true;
    p.PAjustarDiferencas = true;
    p.Conferencia = true;
    for (int i = 0; i < 3; ++i) {
        RItemLista it;
        it.OrdemItem = i + 1;
        it.CodigoItem = it.CodigoItemAtual = 8401 + i;
        it.OperFiscal = 1;
        it.CodTributacao = 10;
        it.Vlr_Total = 100;
        it.Vlr_Desc = 1000;
        it.Vlr_Frete = 1000;
        it.Vlr_IPI = 5;
        it.Vlr_Base_ICMS = 90;
        it.AliqICMS = 18;
        it.Vlr_ICMS = 1620;
        it.PctPISItem = 1.65;
        it.PctCOFINSItem = 7.6;
        it.ValCBS = 0.90;
        c.ctx.lista.push_back(it);
    }
    c.ctx.carga.somaItensIPI = 300;
    c.ctx.carga.somaTributados = 300;
    auto& t = c.ctx.toleranciasIcms;
    t.descontoNota = 30;
    t.somaBaseICMS = 270;
    t.somaICMS = 48.60;
    for (std::size_t i = 0; i < CamposIBSCBS().size(); ++i)
        if (std::string(CamposIBSCBS()[i].colunaNota) == "VAL_CBS") t.somaIBSCBS[i] = 2.70;
}

TEST_F(CustoGravacaoTest, GravacaoDeUmaNotaPequenaLidaDeVoltaDoBanco) {
    Consolidacao c(Banco(), 1, 840010);
    MontaNotaGravacao(c);

    GravaICMSCabecalho(c.ctx);
    GravaItens(c.ctx);
    VerificaCustoNegativo(c.ctx);
    RestosRateio(c.ctx);
    const double t = TotaisCabecalho(c.ctx);
    TotalNotaFiscal(c.ctx, t);
    EXPECT_FALSE(c.erro);

    // Items. Cost ("I": the row's ICMS): 100 - 10 + 16.20 + 5 IPI + 10
    // freight + 0.33 customs = 121.53; the first row takes the customs
    // remainder 1.00 - 3 x 0.33 = 0.01 on its expenses and its cost.
    struct Esperado {
        int ordem;
        const char* conferencia;
        double despesas, custo;
    };
    // Row 1 has a simple-remittance operation code: it and the rows after it
    // are not conferred, but row 3 has an order under receipt control.
    const Esperado itens[] = {{1, "N", 0.34, 121.54}, {2, "N", 0.33, 121.53}, {3, "S", 0.33, 121.53}};
    for (const auto& e : itens) {
        SCOPED_TRACE("ORDEM " + std::to_string(e.ordem));
        const db::Row r = Item(1, 840010, e.ordem);
        EXPECT_NEAR(V(r, "BASE_ICMS"), 90.00, 0.001);
        EXPECT_NEAR(V(r, "VAL_ICMS"), 16.20, 0.001);
        EXPECT_NEAR(V(r, "ALIQUOTA_ICMS"), 18, 0.001);
        EXPECT_NEAR(V(r, "VAL_FRETE"), 10.00, 0.001);
        EXPECT_NEAR(V(r, "VAL_DESCONTO"), 10.00, 0.001);
        EXPECT_NEAR(V(r, "PCT_PIS"), 0, 0.001);  // no PIS base
        EXPECT_NEAR(V(r, "VAL_BASE_IPI"), 100.00, 0.001);
        EXPECT_EQ(r["CALCULADO"].AsString(), "S");
        EXPECT_EQ(r["CODTRIBUTACAO_ITEM"].AsInteger(), 10);
        EXPECT_EQ(r["CONFERENCIA"].AsString(), e.conferencia);
        EXPECT_NEAR(V(r, "VAL_DESP_ADUANEIRA"), e.despesas, 0.001);
        EXPECT_NEAR(V(r, "VAL_CUSTO_MEDIO"), e.custo, 0.001);
    }

    // IBS/CBS rows: the two that exist are written; none is created.
    EXPECT_EQ(Banco()
                  .Query("select count(*) from FAT_MOVIMENTO_IMPOSTOS where EMPRESA = 1 and REVENDA = 1 and "
                         "NUMERO_NOTA_FISCAL = 840010")
                  .Scalar<int>(),
              2);
    EXPECT_EQ(Banco()
                  .Query("select count(*) from FAT_MOVIMENTO_IMPOSTOS where EMPRESA = 1 and REVENDA = 1 and "
                         "NUMERO_NOTA_FISCAL = 840010 and VAL_CBS = 0.90")
                  .Scalar<int>(),
              2);

    // Header.
    const db::Row n = Nota(1, 840010);
    EXPECT_NEAR(V(n, "VAL_BASE_ICMS"), 270.00, 0.001);
    EXPECT_NEAR(V(n, "VAL_ICMS"), 48.60, 0.001);
    EXPECT_NEAR(V(n, "VAL_CBS"), 2.70, 0.001);
    EXPECT_NEAR(V(n, "VALDESCONTO"), 30.00, 0.001);
    EXPECT_NEAR(V(n, "VAL_BASE_IPI"), 300.00, 0.001);
    EXPECT_NEAR(V(n, "TOT_CUSTO_MEDIO"), 364.60, 0.001);
    // The customs remainder moves the cost, not the cost without retained
    // ICMS: 3 x 121.53.
    EXPECT_NEAR(V(n, "TOT_CUSTO_MEDIO_SEM_ICMSRET"), 364.59, 0.001);
    EXPECT_EQ(n["CALCULAR_ICMS_ST_BRUTO"].AsString(), "N");
    // Accessories outside the item's tax code: their ICMS columns are
    // cleared and the freight base goes to the other-ICMS freight column.
    EXPECT_TRUE(n["VAL_ICM_FRETE_SEGURO"].IsNull());
    EXPECT_TRUE(n["BASE_ICMS_FSEE"].IsNull());
    EXPECT_TRUE(n["BASE_ICMS_FRETE"].IsNull());
    EXPECT_NEAR(V(n, "VAL_ICMS_OUTROS_FRETE"), 30.00, 0.001);
    // With GravarDados the total adds back the discount it took: goods,
    // IPI and freight, 300 + 15 + 30.
    EXPECT_NEAR(V(n, "TOT_NOTA_FISCAL"), 345.00, 0.001);
    EXPECT_NEAR(t, 315.00, 0.001);
}

// --- header columns after the computing passes ---------------------------------------

TEST_F(CustoGravacaoTest, LinhasDeICMSOutrosSubstituidasPelasSomas) {
    struct Caso {
        const char* nome;
        std::function<void(Consolidacao&)> prepara;
        bool esperado;
    };
    auto retidoARecolher = [](Consolidacao& c, std::size_t posicao) {
        c.ctx.lista.resize(2);
        c.ctx.lista[posicao].TemICMSRetARecolher = true;
        c.ctx.lista[posicao].Vlr_Base_ICMS_RT_IMPORTADO_NFE = 10;
        c.ctx.stARecolherDoXml = true;
    };
    const std::vector<Caso> casos{
        {"base outros somada e cabeçalho sem ela",
         [](Consolidacao& c) { c.ctx.toleranciasIcms.somaBaseOutrosICMS = 50; }, true},
        {"cabeçalho com base outros",
         [](Consolidacao& c) {
             c.ctx.toleranciasIcms.somaBaseOutrosICMS = 50;
             c.ctx.nota.Define("BASE_ICMS_AUX_OUTROS", 50.0);
         },
         false},
        {"operação própria",
         [](Consolidacao& c) {
             c.ctx.toleranciasIcms.somaBaseOutrosICMS = 50;
             c.ctx.carga.operacaoPropria = true;
         },
         false},
        {"soma abaixo de 0,001", [](Consolidacao& c) { c.ctx.toleranciasIcms.somaBaseOutrosICMS = 0.0005; }, false},
        {"impressão toma as somas sem as linhas",
         [](Consolidacao& c) {
             c.ctx.toleranciasIcms.somaBaseOutrosICMS = 50;
             c.ctx.parametros.ImprimeNota = true;
         },
         false},
        {"último item com retido a recolher do XML", [&](Consolidacao& c) { retidoARecolher(c, 1); }, true},
        {"retido a recolher fora do modo do XML",
         [&](Consolidacao& c) {
             retidoARecolher(c, 1);
             c.ctx.stARecolherDoXml = false;
         },
         false},
        {"retido a recolher num item que não é o último", [&](Consolidacao& c) { retidoARecolher(c, 0); }, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Consolidacao c(Banco(), 1, 840001);
        caso.prepara(c);
        EXPECT_EQ(SubstituiLinhasICMSOutros(c.ctx), caso.esperado);
        EXPECT_EQ(ICMSCabecalhoPelasSomas(c.ctx), c.ctx.parametros.ImprimeNota);
    }
}

TEST_F(CustoGravacaoTest, AcessoriosPeloCodigoDoItemTomamAsSomasDosItens) {
    // Freight of 20.00 under the item's tax code: the accessory columns take
    // the item sums and each accessory's own columns are cleared.
    {
        Consolidacao c(Banco(), 1, 840030);
        c.ctx.parametros.ImprimeNota = true;
        c.ctx.nota.Define("VAL_FRETE", 20.0);
        c.ctx.nota.Define("VAL_ICMS_FRETE", 2.40);
        c.ctx.nota.Define("BASE_ICMS_FRETE", 20.0);
        c.ctx.nota.Define("ALIQ_ICMS_FRETE", 12.0);
        auto& t = c.ctx.toleranciasIcms;
        t.fseeICMS = 2.40;
        t.fseeBase = 20;
        t.fseeOutros = 0.50;
        GravaICMSCabecalho(c.ctx);
        const db::Row n = Nota(1, 840030);
        EXPECT_NEAR(V(n, "VAL_ICM_FRETE_SEGURO"), 2.40, 0.001);
        EXPECT_NEAR(V(n, "BASE_ICMS_FSEE"), 20.00, 0.001);
        EXPECT_NEAR(V(n, "VAL_OUTROS_FSEE"), 0.50, 0.001);
        EXPECT_NEAR(V(n, "VAL_ISENTO_FSEE"), 0, 0.001);
        EXPECT_TRUE(n["VAL_ICMS_FRETE"].IsNull());
        EXPECT_TRUE(n["BASE_ICMS_FRETE"].IsNull());
        EXPECT_TRUE(n["ALIQ_ICMS_FRETE"].IsNull());
    }
    // No accessory amounts: a column whose item sum is 0 while the header
    // holds a value is zeroed; the others keep the header's value.
    {
        Consolidacao c(Banco(), 1, 840030);
        c.ctx.parametros.ImprimeNota = true;
        c.ctx.nota.Define("VAL_OUTROS_FSEE", 3.0);
        c.ctx.nota.Define("BASE_ICMS_FSEE", 20.0);
        c.ctx.toleranciasIcms.fseeBase = 20;
        GravaICMSCabecalho(c.ctx);
        const db::Row n = Nota(1, 840030);
        EXPECT_NEAR(V(n, "VAL_OUTROS_FSEE"), 0, 0.001);
        EXPECT_FALSE(n["VAL_OUTROS_FSEE"].IsNull());
        EXPECT_NEAR(V(n, "BASE_ICMS_FSEE"), 20.00, 0.001);
    }
}

TEST_F(CustoGravacaoTest, OperacaoPropriaLevaOICMSOutrosAoICMSDoCabecalho) {
    // Adjust mode, own operation: the header's ICMS base and value become
    // the other-ICMS sums (120.00; 14.405 rounded up to 14.41), and the other
    // amounts lose the base (200.00 - 120.00); the accessory PIS/COFINS sums
    // and the invoice discount are written as they stand.
    Consolidacao c(Banco(), 1, 840030);
    c.ctx.parametros.PAjustarDiferencas = true;
    c.ctx.carga.operacaoPropria = true;
    auto& t = c.ctx.toleranciasIcms;
    t.somaBaseOutrosICMS = 120;
    t.somaValorOutrosICMS = 14.405;
    t.somaOutros = 200;
    t.somaIsento = 10.004;
    t.descontoNota = 7.5;
    c.ctx.stPisCofins.somaBasePISOutros = 20;
    c.ctx.stPisCofins.somaPISOutros = 0.33;
    GravaICMSCabecalho(c.ctx);
    const db::Row n = Nota(1, 840030);
    EXPECT_NEAR(V(n, "VAL_BASE_ICMS"), 120.00, 0.001);
    EXPECT_NEAR(V(n, "VAL_ICMS"), 14.41, 0.001);
    EXPECT_NEAR(V(n, "VAL_OUTROS_ICMS"), 80.00, 0.001);
    EXPECT_NEAR(V(n, "VAL_ISENTO"), 10.00, 0.001);
    EXPECT_NEAR(V(n, "BASE_PIS_OUTROS"), 20.00, 0.001);
    EXPECT_NEAR(V(n, "PIS_OUTROS"), 0.33, 0.001);
    EXPECT_NEAR(V(n, "VALDESCONTO"), 7.50, 0.001);
}

// --- remainders ------------------------------------------------------------------------

TEST_F(CustoGravacaoTest, RestosVaoParaAPrimeiraLinhaQueOsPodeReceber) {
    struct Caso {
        int numero;
        bool adicoesConferidas;
        double pisLinha2, custoLinha2;
    };
    // Header against the sums of the written rows: service 0.30 - 0.20 to the
    // first row (and its cost); PIS 1.66 - 1.65 to the first row with PIS
    // (less its cost) unless the additions check ran; credit 2.50 - 2.00 to
    // the first row with a credit (less its cost); other-ICMS base
    // 50.02 - 50.00 to the first row with one; IPI base 100 - 99.99 to the
    // first row with IPI whose base exceeds the remainder.
    const Caso casos[] = {{840040, false, 1.66, 80 - 0.01 - 0.50}, {840041, true, 1.65, 80 - 0.50}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.numero);
        Consolidacao c(Banco(), 1, caso.numero);
        auto& e = c.ctx.custoGravacao;
        e.somaServicoComander = 0.20;
        e.somaBaseIPI = 99.99;
        e.somaCreditoSimplesNac = 2.00;
        e.somaRateioBaseICMSOutros = 50;
        c.ctx.stPisCofins.somaPIS = 1.65;
        c.ctx.stPisCofins.somaCOFINS = 7.60;
        RestosRateio(c.ctx, caso.adicoesConferidas);

        const db::Row primeira = Item(1, caso.numero, 1);
        EXPECT_NEAR(V(primeira, "VAL_SERVICO_COMANDER"), 0.10, 0.0001);
        EXPECT_NEAR(V(primeira, "VAL_CUSTO_MEDIO"), 10.10, 0.0001);
        EXPECT_NEAR(V(primeira, "VAL_PIS"), 0, 0.0001);
        EXPECT_NEAR(V(primeira, "VAL_BASE_IPI"), 0, 0.0001);
        const db::Row segunda = Item(1, caso.numero, 2);
        EXPECT_NEAR(V(segunda, "VAL_PIS"), caso.pisLinha2, 0.0001);
        EXPECT_NEAR(V(segunda, "VAL_COFINS"), 7.60, 0.0001);
        EXPECT_NEAR(V(segunda, "VAL_CREDITO_ICMS_SIMPLES_NAC"), 2.50, 0.0001);
        EXPECT_NEAR(V(segunda, "BASE_ICMS_AUX_OUTROS"), 50.02, 0.0001);
        EXPECT_NEAR(V(segunda, "VAL_BASE_IPI"), 100.00, 0.0001);
        EXPECT_NEAR(V(segunda, "VAL_CUSTO_MEDIO"), caso.custoLinha2, 0.0001);
    }
}

// --- Simples Nacional credit in the write pass ---------------------------------------------

TEST_F(CustoGravacaoTest, CreditoDoSimplesVaiAosItensTributadosEOICMSViraOutros) {
    // Credit 9.00 over the two taxed items (200.00): 4.50 each; their ICMS
    // base 100.00 becomes other amounts and their ICMS goes to 0; the header
    // totals lose both items' ICMS. Cost of a taxed row: 100.00 - 4.50.
    Consolidacao c(Banco(), 1, 840050);
    c.ctx.parametros.ImprimeNota = true;
    for (int i = 0; i < 3; ++i) {
        RItemLista it;
        it.OrdemItem = i + 1;
        it.CodigoItem = it.CodigoItemAtual = 8401 + i;
        it.OperFiscal = i < 2 ? 1 : 2;
        it.Vlr_Total = 100;
        it.AliqICMS = i < 2 ? 12 : 0;
        it.Vlr_Base_ICMS = i < 2 ? 100 : 0;
        it.Vlr_ICMS = i < 2 ? 1200 : 0;
        it.Vlr_Isento = i < 2 ? 0 : 100;
        c.ctx.lista.push_back(it);
    }
    c.ctx.carga.somaTributados = 200;
    auto& t = c.ctx.toleranciasIcms;
    t.somaBaseICMS = 200;
    t.somaICMS = 24;
    t.somaIsento = 100;

    GravaICMSCabecalho(c.ctx);
    GravaItens(c.ctx);
    VerificaCustoNegativo(c.ctx);
    RestosRateio(c.ctx);
    TotalNotaFiscal(c.ctx, TotaisCabecalho(c.ctx));

    struct Esperado {
        int ordem;
        double credito, base, icms, outros, isento, custo;
    };
    const Esperado itens[] = {
        {1, 4.50, 0, 0, 100, 0, 95.50}, {2, 4.50, 0, 0, 100, 0, 95.50}, {3, 0, 0, 0, 0, 100, 100.00}};
    for (const auto& e : itens) {
        SCOPED_TRACE("ORDEM " + std::to_string(e.ordem));
        const db::Row r = Item(1, 840050, e.ordem);
        EXPECT_NEAR(V(r, "VAL_CREDITO_ICMS_SIMPLES_NAC"), e.credito, 0.001);
        EXPECT_NEAR(V(r, "BASE_ICMS"), e.base, 0.001);
        EXPECT_NEAR(V(r, "VAL_ICMS"), e.icms, 0.001);
        EXPECT_NEAR(V(r, "VAL_OUTROS"), e.outros, 0.001);
        EXPECT_NEAR(V(r, "VAL_ISENTO"), e.isento, 0.001);
        EXPECT_NEAR(V(r, "VAL_CUSTO_MEDIO"), e.custo, 0.001);
    }
    const db::Row n = Nota(1, 840050);
    EXPECT_NEAR(V(n, "VAL_BASE_ICMS"), 0, 0.001);
    EXPECT_NEAR(V(n, "VAL_ICMS"), 0, 0.001);
    EXPECT_NEAR(V(n, "VAL_OUTROS_ICMS"), 200.00, 0.001);
    EXPECT_NEAR(V(n, "VAL_ISENTO"), 100.00, 0.001);
    EXPECT_NEAR(V(n, "TOT_CUSTO_MEDIO"), 291.00, 0.001);
    EXPECT_NEAR(V(n, "TOT_NOTA_FISCAL"), 300.00, 0.001);
}

// --- header ICMS spread over the items of an imported invoice ------------------------------

TEST_F(CustoGravacaoTest, ICMSDoCabecalhoDeUmaImportacaoRateadoComRestoNaPrimeiraLinha) {
    // UsarEstesVlrsICMSNormal: each taxed item takes a third of the header's
    // base (33.33) and value (6.00) in place of its own; the base remainder
    // 100.00 - 99.99 goes to the first row; the header keeps its figures.
    Consolidacao c(Banco(), 1, 840060);
    c.ctx.parametros.UsarEstesVlrsICMSNormal = true;
    for (int i = 0; i < 3; ++i) {
        RItemLista it;
        it.OrdemItem = i + 1;
        it.CodigoItem = it.CodigoItemAtual = 8401 + i;
        it.OperFiscal = 1;
        it.Vlr_Total = 100;
        it.AliqICMS = 18;
        it.Vlr_Base_ICMS = 40;
        it.Vlr_ICMS = 720;
        it.Vlr_Outros = 5;
        c.ctx.lista.push_back(it);
    }
    c.ctx.carga.somaTributados = 300;
    c.ctx.toleranciasIcms.somaBaseICMS = 120;
    c.ctx.toleranciasIcms.somaICMS = 21.60;

    GravaICMSCabecalho(c.ctx);
    GravaItens(c.ctx);
    RestosRateio(c.ctx);
    TotalNotaFiscal(c.ctx, TotaisCabecalho(c.ctx));

    const double bases[] = {33.34, 33.33, 33.33};
    for (int ordem = 1; ordem <= 3; ++ordem) {
        SCOPED_TRACE("ORDEM " + std::to_string(ordem));
        const db::Row r = Item(1, 840060, ordem);
        EXPECT_NEAR(V(r, "BASE_ICMS"), bases[ordem - 1], 0.001);
        EXPECT_NEAR(V(r, "VAL_ICMS"), 6.00, 0.001);
        EXPECT_NEAR(V(r, "ALIQUOTA_ICMS"), 18, 0.001);
        EXPECT_NEAR(V(r, "VAL_OUTROS"), 0, 0.001);
        EXPECT_NEAR(V(r, "BASE_ICMS_AUX_OUTROS"), 0, 0.001);
    }
    const db::Row n = Nota(1, 840060);
    EXPECT_NEAR(V(n, "VAL_BASE_ICMS"), 100.00, 0.001);
    EXPECT_NEAR(V(n, "VAL_ICMS"), 18.00, 0.001);
}

}  // namespace
