// The retained ICMS (substitution), FCP, ICMS to collect and to reimburse,
// the retained ICMS for individuals and the PIS/COFINS steps of the
// incoming-invoice consolidation.
//
// The steps run on a hand-built consolidation state (the working list as the
// earlier passes leave it) over a fresh embedded demo database with the
// suite's own rows (company 1, branch 1; items 9301-9303; invoices 9300xx of
// series "C"). Every expected value is worked out by hand from the rules.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "consolidacao_teste.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/transport/callback.h"
#include "nota_entrada.h"
#include "st_pis_cofins.h"

namespace {

using namespace dms::notaentrada;
using namespace dms::notaentrada::teste;
namespace db = dms::db;
using Json = nlohmann::json;

// Builds the insert of one invoice header. The key is fixed except for number and type: company 1,
// branch 1, series C, counter 1. The two lists are pasted in as raw SQL, so they must be both
// empty or both filled, hold the same number of entries in the same order, and bring their own
// quotes around text values. The leading comma is added here.
std::string Capa(int numero, const std::string& tipo, const std::string& colunas, const std::string& valores) {
    return "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
           "CONTADOR" +
           (colunas.empty() ? "" : ", " + colunas) + ") VALUES (1, 1, " + std::to_string(numero) + ", 'C', '" + tipo +
           "', 1" + (valores.empty() ? "" : ", " + valores) + ")";
}
// Builds the insert of one item row under the key that Capa uses, so number and type must match
// the header's. The position goes into ORDEM, by which ItemNota reads the row back. The quantity
// is fixed at 2, and the per-unit expectations depend on it: 2 of 10 units in stock take a fifth
// of the stock's retained ICMS.
std::string Item(int numero, const std::string& tipo, int ordem, int item, const std::string& colunas,
                 const std::string& valores) {
    return "INSERT INTO FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
           "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE" +
           (colunas.empty() ? "" : ", " + colunas) + ") VALUES (1, 1, " + std::to_string(numero) + ", 'C', '" + tipo +
           "', 1, " + std::to_string(ordem) + ", " + std::to_string(item) + ", 2" +
           (valores.empty() ? "" : ", " + valores) + ")";
}

// Returns the inserts that seed the suite: registers and reference rates first, then each header
// ahead of its items. The database is shared by the tests, so a test that checks stored item rows
// has an invoice number of its own. Changing a rate or an amount here shifts expected values
// worked out further down.
std::vector<std::string> Linhas() {
    // The two transaction types differ in one flag: EC3 computes PIS/COFINS on freight paid by
    // individuals, ER3 has withholding switched on. The surcharge and NCM reference rows are keyed
    // to EC3, so a test on an ER3 invoice that needs them has to change the header's type in
    // memory.
    std::vector<std::string> l{
        "INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) "
        "VALUES (1, 9301, 'C3-9301', 'Amortecedor')",
        "INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) "
        "VALUES (1, 9302, 'C3-9302', 'Pastilha')",
        "INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) "
        "VALUES (1, 9303, 'C3-9303', 'Correia')",
        // The branch's stock of 9301 carries retained ICMS: 30.00 on a base of
        // 150.00 for 10 units.
        "INSERT INTO PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, VAL_ICMS_RETIDO, BASE_ICMS_RETIDO, "
        "QTD_CONTABIL) "
        "VALUES (1, 1, 9301, 30, 150, 10)",
        "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
        "SUBTIPO_TRANSACAO, CALCULA_PIS_COFINS_FPF) VALUES (1, 'EC3', 'Compra de peças', 'E', 'E', 'N', 'S')",
        "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
        "SUBTIPO_TRANSACAO, CALCULA_RETENCAO_PIS_COFINS) VALUES (1, 'ER3', 'Compra com retenção', 'E', 'E', 'N', 'S')",
        // Customers: 9301 of category 3 delivering in the invoice's state,
        // 9302 delivering in MG, 9303 in the Simples Nacional.
        "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, CATEGORIA) VALUES (9301, 'Distribuidora Um', 'J', 3)",
        "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, CATEGORIA, UF_ENTREGA) "
        "VALUES (9302, 'Distribuidora Dois', 'J', 3, 'MG')",
        "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, ENQUADRADO_NO_SIMPLES) VALUES (9303, 'Oficina Três', 'J', "
        "'S')",
        // Tax-burden surcharges of tax code 930 for category 3.
        "INSERT INTO FAT_REF_CODIGO_FISCAL (EMPRESA, REVENDA, CATEGORIA, CODIGO_TRIBUTACAO, TIPO_TRANSACAO, UF, "
        "PCT_ACRES_CARGATRIB) VALUES (1, 1, 3, 930, 'EC3', 'SP', 4)",
        "INSERT INTO FAT_REF_CODIGO_FISCAL (EMPRESA, REVENDA, CATEGORIA, CODIGO_TRIBUTACAO, TIPO_TRANSACAO, UF, "
        "PCT_ACRES_CARGATRIB) VALUES (1, 1, 3, 930, 'EC3', 'MG', 7)",
        // PIS/COFINS reference of NCM 8708 for entry code 930 in SP.
        "INSERT INTO FAT_REF_NCM_COD_TRIB (EMPRESA, REVENDA, NCM_INICIAL, NCM_FINAL, TIPO_TRANSACAO, UF, CATEGORIA, "
        "COD_TRIBUTACAO_ORI, PCT_PIS, PCT_COFINS, PCT_BASE_PIS, PCT_BASE_COFINS) "
        "VALUES (1, 1, 87080000, 87089999, 'EC3', 'SP', 3, 930, 2, 9.5, 80, 80)",
        "INSERT INTO FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_FCP_ST) VALUES (1, 1, 5403, 'SP', 2)",
        "INSERT INTO PEC_CLASS_FISCAL (CLASSIFICACAO, PCT_RETENCAO_PIS, PCT_RETENCAO_COFINS) VALUES (87089990, 0.65, "
        "3)",

        // 930001: the header of the computing-pass cases.
        Capa(930001, "EC3", "TOT_MERCADORIA", "1000"),
        // 930010: retained ICMS to reimburse.
        Capa(930010, "EC3", "TOT_MERCADORIA, VAL_ICMS_RETIDO, VAL_BASE_ICM_RETIDO, REGIME_ESPECIAL_ST",
             "200, 50, 300, 'S'"),
        Item(930010, "EC3", 1, 9301, "VAL_TOTAL_NOTA_ITEM, VAL_BASE_ICM_RETIDO, VAL_ICMS_RETIDO", "200, 150, 20"),
        // 930020: the item write.
        Capa(930020, "EC3", "TOT_MERCADORIA, UF_CLIENTE, CLIENTE", "200, 'SP', 9303"),
        Item(930020, "EC3", 1, 9301, "VAL_TOTAL_NOTA_ITEM, CODFISCAL_OPERACAO, TEM_ICMSRET_ARECOLHER",
             "100, 5403, 'S'"),
        Item(930020, "EC3", 2, 9302,
             "VAL_TOTAL_NOTA_ITEM, CODFISCAL_OPERACAO, TEM_ICMSRET_ARECOLHER, BASEST_NAO_DESTACADO, "
             "VALORST_NAO_DESTACADO, CST_NF_ENTRADA",
             "100, 5403, 'N', 100, 10, '900'"),
        // 930030 / 930031: retained ICMS for individuals.
        Capa(930030, "EC3",
             "TOT_MERCADORIA, BASE_ICMS_RETIDO_PF, VAL_ICMS_RETIDO_PF, PCT_MVA_ICMSRET_PF, PCT_ALIQICMS_ICMSRET_PF",
             "300, 100, 10, 40, 12"),
        Item(930030, "EC3", 1, 9301, "VAL_TOTAL_NOTA_ITEM, VAL_CUSTO_MEDIO", "100, 50"),
        Item(930030, "EC3", 2, 9302, "VAL_TOTAL_NOTA_ITEM, VAL_CUSTO_MEDIO", "100, 50"),
        Item(930030, "EC3", 3, 9303, "VAL_TOTAL_NOTA_ITEM, VAL_CUSTO_MEDIO", "100, 50"),
        Capa(930031, "EC3", "TOT_MERCADORIA, NOTA_PRODUTO_IMPORTADO, PCT_MVA_ICMSRET_PF, PCT_ALIQICMS_ICMSRET_PF",
             "1000, 'S', 40, 12"),
        Item(930031, "EC3", 1, 9301, "VAL_TOTAL_NOTA_ITEM, VAL_CUSTO_MEDIO", "1000, 800"),
        // 930040: the PIS/COFINS write with withholding.
        Capa(930040, "ER3", "TOT_MERCADORIA", "1000"),
        Item(930040, "ER3", 1, 9301, "VAL_TOTAL_NOTA_ITEM", "1000"),
        // 930060: PIS/COFINS under substitution.
        Capa(930060, "EC3",
             "TOT_MERCADORIA, SOMA_PIS_COFINS, VAL_BASE_PIS_SUBTRIBUTA, VAL_PIS_SUBST_TRIBUTARIA, "
             "VAL_BASE_COFINS_SUBTRIBUTA, VAL_COFINS_SUBST_TRIBUTA",
             "400, 'S', 400, 8, 400, 36"),
        Item(930060, "EC3", 1, 9301, "VAL_TOTAL_NOTA_ITEM, BASE_PIS, BASE_COFINS", "100, 100, 100"),
        Item(930060, "EC3", 2, 9302, "VAL_TOTAL_NOTA_ITEM, BASE_PIS, BASE_COFINS", "300, 300, 300"),
    };
    // 930050-930053: imported invoices of one addition (1, NCM 87089990).
    for (int numero = 930050; numero <= 930053; ++numero) {
        // Four identical invoices, because the addition tests store item rows and move differences
        // onto them. With one number each, the question answered yes, the one answered no and the
        // refusal start from untouched rows.
        l.push_back(Capa(numero, "EC3", "TOT_MERCADORIA, NOTA_PRODUTO_IMPORTADO", "1000, 'S'"));
        // The two items add up to the header's 1,000.00 in the proportion 60 to 40, and the first
        // is the larger, so it is the one that receives differences. Its average cost of 500 is
        // the starting point of the later cost checks.
        l.push_back(
            Item(numero, "EC3", 1, 9301, "VAL_TOTAL_NOTA_ITEM, NFE_NUMERO_ADICAO, VAL_CUSTO_MEDIO", "600, 1, 500"));
        l.push_back(
            Item(numero, "EC3", 2, 9302, "VAL_TOTAL_NOTA_ITEM, NFE_NUMERO_ADICAO, VAL_CUSTO_MEDIO", "400, 1, 300"));
    }
    return l;
}

// The client's message callback: keeps what was sent and answers the
// questions from a list (null when the list is empty).
class Mensagens : public dms::transport::Callback {
public:
    // Records the message before answering, so a test can count messages even when the answer is
    // null. Answers are used up in the order they were queued, one for each call, whether the
    // message is a question or only a notice. A value that is not a JSON string makes the
    // conversion throw.
    Json Execute(const Json& value) override {
        enviadas.push_back(value.get<std::string>());
        if (respostas.empty()) return nullptr;
        Json r = respostas.front();
        respostas.erase(respostas.begin());
        return r;
    }
    // Returns a reference, so the name has to live in a member and not in a temporary.
    const std::string& Name() const override { return nome_; }

    std::vector<std::string> enviadas;
    std::vector<Json> respostas;

private:
    std::string nome_ = "cbPfMensagem";
};

// One consolidation of an invoice of the suite with its header, item rows,
// transaction type and branch read as the set-up reads them.
struct Consolidacao {
    // The context refers to the three members before it, and members are built in declaration
    // order, so ctx has to stay last. It also holds the address of this object's message callback,
    // so a Consolidacao must not be copied or moved: the copy would still send its messages to the
    // source object.
    GeralTeste geral;
    bool erro = false;
    Mensagens mensagens;
    ContextoNotaEntrada ctx;

    // Type is part of the invoice key, so it must be the one the invoice was seeded with: EC3 by
    // default, ER3 for 930040. The settings below come after the load and therefore win over
    // whatever the load put in those fields.
    Consolidacao(db::Connection& conexao, int numero, const std::string& tipo = "EC3")
        : geral(conexao, 1),
          ctx{.geral = geral, .conexao = conexao, .cbPfMensagem = &mensagens, .pNotaEntradaErro = erro} {
        CarregaNota(ctx, 1, numero, "C", tipo);
        ctx.subtipoTransacao = "N";
        ctx.calculaPisCofins = "S";
        // The branch rates of 0.65% and 3% are what the rate cases expect whenever neither the
        // item, the import rate nor the NCM reference supplies another one.
        ctx.pctPISRevenda = 0.65;
        ctx.pctCOFINSRevenda = 3;
        ctx.parametros.PAjustarDiferencas = true;
    }

    // The parts parameters of the difference policy.
    void Politica(const char* bloqueia, const char* prevalece) {
        // The policy is read from a one-row select on RDB$DATABASE, Firebird's single-row system
        // table, so the record is filled from a real database row without a parameter row in the
        // seed. Both values are spliced into the SQL and cast to one character. The cases pass S
        // or N for blocking, and I (informed) or C (calculated) for which side prevails.
        ctx.parametroPecas =
            RegistroNota("PEC_PARAMETRO", {},
                         ctx.conexao
                             .Query(std::string("select cast('") + bloqueia +
                                    "' as char(1)) as BLOQ_ENT_S_ICMS_OU_ICMSRETIDO, cast('" + prevalece +
                                    "' as char(1)) as DIFERENCA_INFORMADO_CALCULADO from RDB$DATABASE")
                             .SingleRow());
    }
};

// A substituted part of 1,000.00: ICMS base 100%, retained rate 18%, margin
// 40%, rounding to cents.
RItemLista ItemST() {
    // Untouched, this item gives a base of 1,400.00 and a retained value of 252.00. Units are
    // mixed in the item: Vlr_Total, Vlr_IPI and the retained fields are currency amounts, while
    // Vlr_Desc, Vlr_Frete, Vlr_ICMS, Vlr_PIS and Vlr_COFINS are in cents, so a discount of 50.00
    // is written 5000.
    RItemLista it;
    it.OrdemItem = 1;
    it.CodigoItem = 9301;
    it.CodTributacao = 930;
    it.Vlr_Total = 1000;
    it.BaseICMS = 100;
    it.ArredICMS = "S";
    it.PctICMSRet = 18;
    it.PctMargemLucroItem = 40;
    it.ICMSRet_por_Subst = true;
    it.Tributado = true;
    it.OperFiscal = 3;
    it.Calcula_icms_antecipado = "N";
    return it;
}

// Fixture over one database for the whole suite. The helpers below query the stored rows again, so
// they show what a step has written to the database and not what it only left in the working list
// or in the loaded records.
class StPisCofinsTest : public SuiteConsolidacao {
public:
    // Hides the base class's function of the same name, because GoogleTest calls the one without
    // parameters; this one passes on the suite's own rows.
    static void SetUpTestSuite() { SuiteConsolidacao::SetUpTestSuite(Linhas()); }

protected:
    // Reads one item row by its full key. The type has to be given for the ER3 invoice, since the
    // default would look for an EC3 row that does not exist.
    static db::Row ItemNota(int numero, int ordem, const char* tipo = "EC3") {
        return Banco()
            .Query(
                "select * from FAT_MOVIMENTO_ITEM where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = "
                ":Numero and SERIE_NOTA_FISCAL = 'C' and TIPO_TRANSACAO = :Tipo and CONTADOR = 1 and ORDEM = :Ordem",
                {{"Numero", numero}, {"Tipo", std::string(tipo)}, {"Ordem", ordem}})
            .SingleRow();
    }
    // The type is left out of the filter, so this relies on an invoice number being seeded under a
    // single type; a second header with the same number would break the single-row read.
    static db::Row Nota(int numero) {
        return Banco()
            .Query(
                "select * from FAT_MOVIMENTO_CAPA where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = "
                ":Numero and SERIE_NOTA_FISCAL = 'C' and CONTADOR = 1",
                {{"Numero", numero}})
            .SingleRow();
    }
};

// One millionth, not a cent. It only absorbs binary floating-point noise, so a result that is off
// by a single cent fails the check.
constexpr double kCentavo = 0.000001;

// --- retained ICMS computed per item ------------------------------------------

struct CasoST {
    const char* nome;
    // Changes the standard item or the context before the calculation, so a case states only how
    // it departs from ItemST. The three numbers after it are the expected base, retained value and
    // FCP, as currency amounts.
    std::function<void(Consolidacao&, RItemLista&)> prepara;
    double base, valor, fcp;
};

// Each case runs CalculaICMSRetidoItem on a list with a single item and checks two things: the
// item's own fields, and the running sums and index that ReconciliaICMSRetido later relies on.
TEST_F(StPisCofinsTest, ICMSRetidoCalculadoComMargemFCPEValorDaNFe) {
    const std::vector<CasoST> casos{
        // 1,000 + 40% = 1,400.00; FCP 2% = 28.00; 1,400 x 18% - 120.00 own
        // ICMS - 28.00 FCP = 104.00.
        {"margem, ICMS próprio e FCP",
         [](Consolidacao&, RItemLista& it) {
             // This own ICMS is a currency amount, unlike Vlr_ICMS. The tax of 252.00 less 120.00
             // leaves 132.00, which is split between two fields: 28.00 as FCP and 104.00 as
             // retained ICMS.
             it.Valor_ICMS_Aux_Outros = 120;
             it.AliqICMSCombPobre = 2;
         },
         1400.00, 104.00, 28.00},
        // 70% of 1,000 = 700 + IPI 50 after it = 750 + 40% = 1,050; x 18% = 189.00.
        {"IPI somado depois da base reduzida",
         [](Consolidacao&, RItemLista& it) {
             // The 70% applies to the goods only, so the IPI enters the base in full. The margin
             // is then taken on both: 750.00 x 1.4.
             it.Vlr_IPI = 50;
             it.PctBaseICMSRetido = 70;
         },
         1050.00, 189.00, 0},
        // 70% of (1,000 + 50) = 735 + 40% = 1,029; x 18% = 185.22.
        {"IPI dentro da base reduzida",
         [](Consolidacao&, RItemLista& it) {
             it.Vlr_IPI = 50;
             it.PctBaseICMSRetido = 70;
             // With this flag the IPI is reduced along with the goods. It enters as 35.00 and not
             // 50.00, and after the 40% margin the base is 21.00 lower than in the case before.
             it.ReduzIPICom_BaseICMSTST = "S";
         },
         1029.00, 185.22, 0},
        // 500 - 50 discount + 10 freight = 460; x 17% = 78.20 - 1.70 accessory ICMS.
        {"desconto, frete e ICMS dos acessórios",
         [](Consolidacao&, RItemLista& it) {
             it.Vlr_Total = 500;
             // The next three amounts are in cents: 50.00 discount, 10.00 freight and 1.70 of ICMS
             // on the accessories. The 1.70 comes off the tax and not off the base, which is why
             // the base stays at 460.00.
             it.Vlr_Desc = 5000;
             it.Vlr_Frete = 1000;
             it.Vlr_ICMFreteSeg = 170;
             it.PctMargemLucroItem = 0;
             it.PctICMSRet = 17;
             it.ArredICMS = "N";
         },
         460.00, 76.50, 0},
        // 100 + 33.335% = 133.335: rounded 133.34, cut 133.33.
        {"base arredondada",
         [](Consolidacao&, RItemLista& it) {
             // The margin is picked so that the base ends in half a cent, which makes rounding and
             // cutting give different results. The value does not tell them apart: 17% of 133.34
             // is 22.6678, again 22.67.
             it.Vlr_Total = 100;
             it.PctMargemLucroItem = 33.335;
             it.PctICMSRet = 17;
         },
         133.34, 22.67, 0},
        {"base cortada",
         [](Consolidacao&, RItemLista& it) {
             it.Vlr_Total = 100;
             it.PctMargemLucroItem = 33.335;
             it.PctICMSRet = 17;
             // Only the base is cut. The value is still rounded, since 17% of 133.33 is 22.6661
             // and cutting it would give 22.66, not 22.67.
             it.ArredICMS = "N";
         },
         133.33, 22.67, 0},
        // The electronic invoice's base stands while the computed one is at
        // most a cent above it.
        {"base da NF-e 100,00 contra 100,01",
         [](Consolidacao&, RItemLista& it) {
             // The margin is removed so that the computed base equals the item value, here exactly
             // one cent above the electronic invoice's base. The invoice's 100.00 is kept.
             it.Vlr_Total = 100.01;
             it.PctMargemLucroItem = 0;
             it.Vlr_Base_ICMS_RT_IMPORTADO_NFE = 100;
         },
         100.00, 18.00, 0},
        {"base da NF-e 100,00 contra 100,02",
         [](Consolidacao&, RItemLista& it) {
             // Two cents above is past the limit, so the computed base stays. The value is 18.00
             // either way, as 18% of 100.02 rounds to it, so the base alone shows which side was
             // chosen.
             it.Vlr_Total = 100.02;
             it.PctMargemLucroItem = 0;
             it.Vlr_Base_ICMS_RT_IMPORTADO_NFE = 100;
         },
         100.02, 18.00, 0},
        {"valor da NF-e um centavo abaixo",
         [](Consolidacao&, RItemLista& it) {
             it.PctMargemLucroItem = 0;
             // Computed value is 180.00. The electronic invoice is one cent below it, and its
             // value replaces the computed one.
             it.Vlr_ICMS_RT_IMPORTADO_NFE = 179.99;
         },
         1000.00, 179.99, 0},
        {"valor da NF-e cinquenta centavos abaixo",
         [](Consolidacao&, RItemLista& it) {
             it.PctMargemLucroItem = 0;
             // Half a currency unit is too far from the computed 180.00, so the invoice's value is
             // ignored.
             it.Vlr_ICMS_RT_IMPORTADO_NFE = 179.50;
         },
         1000.00, 180.00, 0},
        {"devolução não calcula FCP",
         [](Consolidacao& c, RItemLista& it) {
             // With an FCP rate present, a return still computes no FCP and nothing is deducted
             // for it, so the full 18% of 1,400.00 remains: 252.00.
             c.ctx.subtipoTransacao = "D";
             it.AliqICMSCombPobre = 2;
         },
         1400.00, 252.00, 0},
        {"transferência não calcula FCP",
         [](Consolidacao& c, RItemLista& it) {
             c.ctx.subtipoTransacao = "T";
             it.AliqICMSCombPobre = 2;
         },
         1400.00, 252.00, 0},
        // Gross value: the 100.00 discount stays in the base.
        {"base bruta do cabeçalho",
         [](Consolidacao& c, RItemLista& it) {
             // Without this header flag the 100.00 discount would come off, giving a base of
             // 900.00 and a value of 162.00.
             c.ctx.nota.Define("BASE_ICMS_RETIDO_BRUTO", "S");
             it.Vlr_Desc = 10000;
             it.PctMargemLucroItem = 0;
         },
         1000.00, 180.00, 0},
        {"sem peças em substituição nada é calculado",
         [](Consolidacao& c, RItemLista&) { c.ctx.parametros.EstPecas_ST = false; }, 0, 0, 0},
        {"ICMS antecipado não é calculado aqui",
         [](Consolidacao&, RItemLista& it) { it.Calcula_icms_antecipado = "S"; }, 0, 0, 0},
        {"valores do XML ficam", [](Consolidacao& c, RItemLista&) { c.ctx.consideraICMSSTXml = true; }, 0, 0, 0},
    };
    for (const CasoST& k : casos) {
        SCOPED_TRACE(k.nome);
        // A new state for each case, because the preparations change the context as well as the
        // item, and the retained sums accumulate across calls.
        Consolidacao c(Banco(), 930001);
        // Set before the preparation runs, so that the case which switches it off has the last
        // word.
        c.ctx.parametros.EstPecas_ST = true;
        RItemLista it = ItemST();
        // Has to run before the item goes into the list: the list holds its own copy, and later
        // changes to the local item would not reach the calculation.
        k.prepara(c, it);
        c.ctx.lista.push_back(it);
        CalculaICMSRetidoItem(c.ctx, 0);
        const RItemLista& r = c.ctx.lista[0];
        EXPECT_NEAR(r.Vlr_Base_ICMS_RT, k.base, kCentavo);
        EXPECT_NEAR(r.Vlr_ICMS_RT, k.valor, kCentavo);
        EXPECT_NEAR(r.ValICMSCombPobreza, k.fcp, kCentavo);
        // Both present: the item enters the retained sums and is the largest.
        const bool soma = k.base != 0 && k.valor != 0;
        EXPECT_NEAR(c.ctx.stPisCofins.somaBaseICMSRetido, soma ? k.base : 0, kCentavo);
        EXPECT_NEAR(c.ctx.stPisCofins.somaICMSRetido, soma ? k.valor : 0, kCentavo);
        // Zero is the position of the only item. An item without a base or without a value is not
        // a candidate, and the index then stays at -1, meaning that no item can take a later
        // difference.
        EXPECT_EQ(c.ctx.stPisCofins.indiceMaiorBaseRetido, soma ? 0 : -1);
    }
}

// --- retained ICMS of imported goods ----------------------------------------------

TEST_F(StPisCofinsTest, ICMSRetidoDeProdutoImportado) {
    // The invoice total of 1,000.00 comes from the seeded header and is the divisor for sharing
    // the header's import costs. This step takes the item itself rather than a position in the
    // list, and it adds to the same retained sums as the national calculation.
    Consolidacao c(Banco(), 930001);
    c.ctx.parametros.EstPecas_ST = true;
    c.ctx.nota.Define("NOTA_PRODUTO_IMPORTADO", "S");
    c.ctx.nota.Define("VAL_DESP_ADUANEIRA", 100.0);
    c.ctx.nota.Define("VAL_MAJORACAO_COFINS", 10.0);
    RItemLista it = ItemST();
    it.Vlr_Total = 500;  // half of the goods: customs 50.00, COFINS surcharge 5.00
    it.Vlr_IPI = 50;
    // Import duty, the Siscomex fee and AFRMM belong to the item already and enter the base whole;
    // only the header's customs expenses and COFINS surcharge are shared by item value.
    it.Imposto_importacao = 60;
    it.Val_txsiscomex = 10;
    it.Val_afrmm = 5;
    it.Vlr_PIS = 1050;     // 10.50
    it.Vlr_COFINS = 4825;  // 48.25
    it.Vlr_ICMS = 9000;    // 90.00
    CalculaICMSRetidoImportadoItem(c.ctx, it);
    // 500 + 50 + 60 + 50 + 10 + 5 + 5 + 10.50 + 48.25 = 738.75, + 40% = 1,034.25;
    // x 18% = 186.165 - 90.00 = 96.165, to cents with ties to even: 96.16.
    EXPECT_NEAR(it.Vlr_Base_ICMS_RT, 1034.25, kCentavo);
    // Rounding halves upward would give 96.17, so this expectation also fixes the rounding rule.
    EXPECT_NEAR(it.Vlr_ICMS_RT, 96.16, kCentavo);
    EXPECT_NEAR(c.ctx.stPisCofins.somaBaseICMSRetido, 1034.25, kCentavo);
    EXPECT_NEAR(c.ctx.stPisCofins.somaICMSRetido, 96.16, kCentavo);

    // A national invoice keeps what the pass computed.
    Consolidacao d(Banco(), 930001);
    // The header is not marked as imported, so the step must leave the item alone. The item starts
    // with zeros, and exact comparison is enough because nothing should be assigned.
    d.ctx.parametros.EstPecas_ST = true;
    RItemLista nacional = ItemST();
    CalculaICMSRetidoImportadoItem(d.ctx, nacional);
    EXPECT_EQ(nacional.Vlr_Base_ICMS_RT, 0);
    EXPECT_EQ(nacional.Vlr_ICMS_RT, 0);
}

// --- ICMS to collect on the tax burden ------------------------------------------

TEST_F(StPisCofinsTest, ICMSARecolherPelaCargaTributaria) {
    // The customer decides the category and the delivery state, and the tax code decides whether a
    // surcharge row exists. Customer 9301 has no delivery state, so the invoice's SP applies and
    // the rate is 4%; 9302 delivers in MG and gets 7%.
    struct Caso {
        const char* nome;
        int cliente, codigo;
        double aliqOutros;
        double base, valor;
    };
    // Code 931 has no surcharge row: the item's own rate is then used, and when that is zero too
    // nothing is computed. Customer 9399 is not in the register, so even with code 930, which has
    // surcharge rows, both amounts remain zero.
    const std::vector<Caso> casos{
        {"acréscimo de 4% no estado da nota", 9301, 930, 0, 1000.00, 40.00},
        {"acréscimo de 7% no estado de entrega do cliente", 9302, 930, 0, 1000.00, 70.00},
        {"sem acréscimo nem alíquota própria", 9301, 931, 0, 0, 0},
        {"sem acréscimo, alíquota própria de 12%", 9301, 931, 12, 1000.00, 120.00},
        {"cliente sem cadastro", 9399, 930, 0, 0, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Consolidacao c(Banco(), 930001);
        c.ctx.parametros.EstPecas_ST = true;
        c.ctx.nota.Define("UF_CLIENTE", "SP");
        c.ctx.nota.Define("CLIENTE", k.cliente);
        RItemLista it = ItemST();
        // These two flags together send the item down the tax-burden path: the surcharge is
        // applied to the item value directly, so 4% of 1,000.00 is 40.00 in place of the 18%
        // retained rate.
        it.CalculaSTCargaTrib = true;
        it.TemICMSRetARecolher = true;
        it.PctMargemLucroItem = 0;
        it.CodTributacao = k.codigo;
        it.Aliq_ICMS_Aux_Outros = k.aliqOutros;
        c.ctx.lista.push_back(it);
        CalculaICMSRetidoItem(c.ctx, 0);
        const RItemLista& r = c.ctx.lista[0];
        EXPECT_NEAR(r.vlr_base_ICMSRET_ARecol, k.base, kCentavo);
        EXPECT_NEAR(r.vlr_ICMSRET_ARecol, k.valor, kCentavo);
        // The amount is to collect, not retained.
        EXPECT_EQ(r.Vlr_Base_ICMS_RT, 0);
        EXPECT_EQ(r.Vlr_ICMS_RT, 0);
    }
}

// --- the header's retained ICMS spread over the substituted items -------------------

TEST_F(StPisCofinsTest, ICMSRetidoDoCabecalhoFechaNoUltimoItemSubstituido) {
    // Three substituted items of 100.00 and, last in the list, one that is
    // not substituted: the third substituted item takes what the others left.
    {
        // With the header's values in use, the item's rate and margin no longer matter for its
        // retained ICMS. Each share is the header amount times item value over the substituted
        // total: 100.00 x 100 / 300 = 33.33.
        Consolidacao c(Banco(), 930001);
        c.ctx.parametros.UsarEstesVlrsICMSRet = true;
        c.ctx.nota.Define("VAL_ICMS_RETIDO", 100.0);
        c.ctx.nota.Define("VAL_BASE_ICM_RETIDO", 1000.0);
        // An earlier pass normally adds this up, so the test has to supply it. It must cover the
        // substituted items only: 300, without the 100.00 of the fourth one.
        c.ctx.carga.somaSubstituidos = 300;
        for (int i = 0; i < 4; ++i) {
            RItemLista it = ItemST();
            it.OrdemItem = i + 1;
            it.Vlr_Total = 100;
            // Puts an item that takes no share at the end of the list. A step that gave the
            // remainder to the last item of the list, rather than to the last substituted one,
            // would fail here.
            it.ICMSRet_por_Subst = i < 3;
            c.ctx.lista.push_back(it);
        }
        // The items have to be run in list order, because the closing item takes the header value
        // less what the earlier calls have handed out.
        for (std::size_t i = 0; i < c.ctx.lista.size(); ++i) CalculaICMSRetidoItem(c.ctx, i);
        const double valores[] = {33.33, 33.33, 33.34, 0};
        // Only the value is closed to the cent: 33.34 is 100.00 less twice 33.33. The bases are
        // not closed and add up to 999.99 against the header's 1,000.00.
        const double bases[] = {333.33, 333.33, 333.33, 0};
        double soma = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(c.ctx.lista[i].Vlr_ICMS_RT, valores[i], kCentavo);
            EXPECT_NEAR(c.ctx.lista[i].Vlr_Base_ICMS_RT, bases[i], kCentavo);
            soma += c.ctx.lista[i].Vlr_ICMS_RT;
        }
        EXPECT_NEAR(soma, 100.00, kCentavo);
    }
    // 100, 200 and 300 of a header value of 100.00: 16.67, 33.33 and the
    // remaining 50.00; the second item's FCP of 2% on 333.33 (6.67) comes off
    // its share.
    {
        Consolidacao c(Banco(), 930001);
        c.ctx.parametros.UsarEstesVlrsICMSRet = true;
        c.ctx.nota.Define("VAL_ICMS_RETIDO", 100.0);
        c.ctx.nota.Define("VAL_BASE_ICM_RETIDO", 1000.0);
        // The divisor is the sum of the three items, 100 + 200 + 300, so the shares are a sixth, a
        // third and a half.
        c.ctx.carga.somaSubstituidos = 600;
        for (int i = 0; i < 3; ++i) {
            RItemLista it = ItemST();
            it.OrdemItem = i + 1;
            it.Vlr_Total = 100.0 * (i + 1);
            if (i == 1) it.AliqICMSCombPobre = 2;
            c.ctx.lista.push_back(it);
        }
        for (std::size_t i = 0; i < c.ctx.lista.size(); ++i) CalculaICMSRetidoItem(c.ctx, i);
        EXPECT_NEAR(c.ctx.lista[0].Vlr_ICMS_RT, 16.67, kCentavo);
        EXPECT_NEAR(c.ctx.lista[1].ValICMSCombPobreza, 6.67, kCentavo);
        // The share of 33.33 less its FCP of 6.67.
        EXPECT_NEAR(c.ctx.lista[1].Vlr_ICMS_RT, 26.66, kCentavo);
        // The remainder is counted from the shares before FCP is taken off: 100.00 - 16.67 - 33.33
        // = 50.00. Counting from the second item's final 26.66 would give 56.67.
        EXPECT_NEAR(c.ctx.lista[2].Vlr_ICMS_RT, 50.00, kCentavo);
        EXPECT_NEAR(c.ctx.lista[0].Vlr_Base_ICMS_RT, 166.67, kCentavo);
        EXPECT_NEAR(c.ctx.lista[1].Vlr_Base_ICMS_RT, 333.33, kCentavo);
        EXPECT_NEAR(c.ctx.lista[2].Vlr_Base_ICMS_RT, 500.00, kCentavo);
    }
}

// --- ICMS to collect: from the header and computed in the XML mode ------------------

TEST_F(StPisCofinsTest, ICMSARecolherDoCabecalhoECalculadoComAviso) {
    // The header's 400.00 / 40.00 to collect by item value.
    {
        // The amounts to collect have their own switch, their own pair of header fields and their
        // own divisor, separate from the retained ones. The 100.00 item takes a quarter of both
        // header amounts.
        Consolidacao c(Banco(), 930001);
        c.ctx.parametros.PAjustarDiferencas = false;
        c.ctx.parametros.UsarEstesVlrsICMSRetRecol = true;
        c.ctx.nota.Define("BASE_ICMSRET_ARECOLHER", 400.0);
        c.ctx.nota.Define("VALOR_ICMSRET_ARECOLHER", 40.0);
        c.ctx.carga.somaARecolher = 400;
        for (double valor : {100.0, 300.0}) {
            RItemLista it = ItemST();
            it.Vlr_Total = valor;
            it.TemICMSRetARecolher = true;
            // Retained amounts are put in beforehand so that the check after the loop proves they
            // are cleared once the item's ICMS is to be collected.
            it.Vlr_Base_ICMS_RT = 5;
            it.Vlr_ICMS_RT = 1;
            c.ctx.lista.push_back(it);
        }
        for (std::size_t i = 0; i < 2; ++i) CalculaICMSRetidoItem(c.ctx, i);
        EXPECT_NEAR(c.ctx.lista[0].vlr_base_ICMSRET_ARecol, 100.00, kCentavo);
        EXPECT_NEAR(c.ctx.lista[0].vlr_ICMSRET_ARecol, 10.00, kCentavo);
        EXPECT_NEAR(c.ctx.lista[1].vlr_base_ICMSRET_ARecol, 300.00, kCentavo);
        EXPECT_NEAR(c.ctx.lista[1].vlr_ICMSRET_ARecol, 30.00, kCentavo);
        for (const RItemLista& it : c.ctx.lista) EXPECT_EQ(it.Vlr_Base_ICMS_RT + it.Vlr_ICMS_RT, 0);
    }
    // Computed with the freight paid by an individual (50.00) in the base:
    // 1,050.00 x 18% = 189.00 to collect; in the ST-to-collect-from-XML mode
    // the invoice warns after its totals.
    for (bool modoXml : {true, false}) {
        // The amounts computed are the same in both modes; only the message sent afterwards
        // differs.
        SCOPED_TRACE(modoXml ? "modo XML" : "fora do modo XML");
        Consolidacao c(Banco(), 930001);
        c.ctx.parametros.EstPecas_ST = true;
        // Lets the freight paid by an individual into the base. The 5000 set on the item below is
        // in cents, so 50.00 is added to the 1,000.00 of goods.
        c.ctx.parametros.Soma_FretePF_ICMRet = true;
        c.ctx.stARecolherDoXml = modoXml;
        RItemLista it = ItemST();
        it.TemICMSRetARecolher = true;
        it.PctMargemLucroItem = 0;
        it.Vlr_FretePF = 5000;
        c.ctx.lista.push_back(it);
        CalculaICMSRetidoItem(c.ctx, 0);
        EXPECT_NEAR(c.ctx.lista[0].vlr_base_ICMSRET_ARecol, 1050.00, kCentavo);
        EXPECT_NEAR(c.ctx.lista[0].vlr_ICMSRET_ARecol, 189.00, kCentavo);
        EXPECT_EQ(c.ctx.lista[0].Vlr_Base_ICMS_RT, 0);
        EXPECT_EQ(c.ctx.lista[0].Vlr_ICMS_RT, 0);
        // Called after the calculation, because the warning depends on the item having been left
        // with ICMS to collect. Outside the XML mode the same item sends nothing.
        AvisaICMSRetARecolher(c.ctx);
        if (modoXml) {
            ASSERT_EQ(c.mensagens.enviadas.size(), 1u);
            EXPECT_EQ(c.mensagens.enviadas[0],
                      "mtWarning#$#Esta Nota Fiscal terá ICMS Retido a Recolher a ser pago ao Sefaz.");
        } else {
            EXPECT_TRUE(c.mensagens.enviadas.empty());
        }
    }
}

// --- retained ICMS against the header ---------------------------------------------

TEST_F(StPisCofinsTest, ReconciliacaoDoICMSRetidoComOCabecalho) {
    // The first three fields after the name are the policy: whether a difference blocks, which
    // side prevails, and whether the header's values are in use. The last two are the amounts
    // expected on the second item, which is the one that absorbs differences.
    struct Caso {
        const char* nome;
        const char* bloqueia;
        const char* prevalece;
        bool usarEstes;
        double baseNota, valorNota;
        bool recusa;
        const char* mensagem;  // part of the last message sent ("" none sent)
        double baseMaior, valorMaior;
    };
    // Items: bases 500 / 800, values 90 / 144 (sums 1,300 / 234); tolerance 0.05.
    const std::vector<Caso> casos{
        {"informado prevalece dentro da tolerância", "N", "I", false, 1300.03, 234, false, "", 800.03, 144},
        {"calculado prevalece acima da tolerância", "N", "C", false, 1300.10, 234, false,
         "Será considerado o valor [Calculado]", 800, 144},
        {"diferença de valor movida", "N", "I", false, 1300, 234.02, false, "", 800, 144.02},
        {"bloqueio sem aviso próprio termina com o texto de bloqueio", "S", "I", true, 1300.03, 234, true,
         "do campo [Base de ICMS Retido] é maior que o permitido.\r\n\r\nConsolidação não será executada!", 800, 144},
        {"ajuste que deixa o valor negativo", "N", "I", false, 1300, 50, true, "deixou o mesmo negativo", 800, -40},
    };
    // A difference of 0.03 is moved onto the item when the invoice's figure prevails, giving
    // 800.03. One of 0.10 exceeds the tolerance of 0.05, so with the calculated figure prevailing
    // the item keeps 800 and a message says so. With blocking on and the header's values in use,
    // the same 0.03 ends in a refusal.
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Consolidacao c(Banco(), 930001);
        c.Politica(k.bloqueia, k.prevalece);
        c.ctx.toleraEntrada = 0.05;
        c.ctx.parametros.UsarEstesVlrsICMSRet = k.usarEstes;
        c.ctx.nota.Define("VAL_BASE_ICM_RETIDO", k.baseNota);
        c.ctx.nota.Define("VAL_ICMS_RETIDO", k.valorNota);
        // These figures must add up to the sums set by hand below, 1,300 and 234, since the step
        // compares the sums with the header and does not depend on the calculation having run in
        // this test.
        for (auto [base, valor] : {std::pair{500.0, 90.0}, std::pair{800.0, 144.0}}) {
            RItemLista it = ItemST();
            it.Vlr_Base_ICMS_RT = base;
            it.Vlr_ICMS_RT = valor;
            c.ctx.lista.push_back(it);
        }
        // Stands in for what the calculation pass leaves: the two sums and the position of the
        // item with the greatest base, here the second.
        auto& st = c.ctx.stPisCofins;
        st.somaBaseICMSRetido = 1300;
        st.somaICMSRetido = 234;
        st.indiceMaiorBaseRetido = 1;
        bool recusou = false;
        // Only a refusal is caught, so an exception of another type still fails the test and is
        // not mistaken for a blocked consolidation.
        try {
            ReconciliaICMSRetido(c.ctx);
        } catch (const Recusa&) {
            recusou = true;
        }
        EXPECT_EQ(recusou, k.recusa);
        // The error flag and the exception go together: the flag lives outside the context and
        // outlasts the unwinding, so the caller can still see that the run was refused.
        EXPECT_EQ(c.erro, k.recusa);
        if (*k.mensagem) {
            ASSERT_FALSE(c.mensagens.enviadas.empty());
            // Looks at the last message only, since others may come before it, and searches for a
            // part of the text.
            EXPECT_NE(c.mensagens.enviadas.back().find(k.mensagem), std::string::npos) << c.mensagens.enviadas.back();
        } else {
            EXPECT_TRUE(c.mensagens.enviadas.empty());
        }
        EXPECT_NEAR(c.ctx.lista[1].Vlr_Base_ICMS_RT, k.baseMaior, kCentavo);
        // In the negative case the difference is 50 - 234 = -184, and 144 - 184 leaves -40. The
        // item already holds that amount when the refusal is thrown, so the adjustment happens
        // before the check and is not undone in the list.
        EXPECT_NEAR(c.ctx.lista[1].Vlr_ICMS_RT, k.valorMaior, kCentavo);
        // The smaller item must keep its base in each case: a difference goes to the item at the
        // stored index and is not spread.
        EXPECT_NEAR(c.ctx.lista[0].Vlr_Base_ICMS_RT, 500, kCentavo);
    }
}

// With ICMS to collect taken from the XML, a base difference must reach two fields of the item,
// the retained base and the base to collect. The second case shows the exception: without a value
// to collect, its base is cleared, although the retained base still receives the 0.03.
TEST_F(StPisCofinsTest, ReconciliacaoLevaADiferencaAoICMSARecolherDoXml) {
    struct Caso {
        const char* nome;
        double valorARecolher;
        double baseFinal, valorFinal, somaARecolher;
    };
    const std::vector<Caso> casos{
        {"base a recolher acompanha a diferença", 40, 800.03, 40, 40},
        {"base sem valor a recolher é zerada", 0, 0, 0, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Consolidacao c(Banco(), 930001);
        c.Politica("N", "I");
        c.ctx.toleraEntrada = 0.05;
        c.ctx.stARecolherDoXml = true;
        c.ctx.nota.Define("VAL_BASE_ICM_RETIDO", 800.03);
        // Equal to the computed 144, so the base is the only difference that this test moves.
        c.ctx.nota.Define("VAL_ICMS_RETIDO", 144.0);
        RItemLista it = ItemST();
        it.Vlr_Base_ICMS_RT = 800;
        it.Vlr_ICMS_RT = 144;
        it.TemICMSRetARecolher = true;
        it.vlr_base_ICMSRET_ARecol = 800;
        it.vlr_ICMSRET_ARecol = k.valorARecolher;
        c.ctx.lista.push_back(it);
        c.ctx.stPisCofins.somaBaseICMSRetido = 800;
        c.ctx.stPisCofins.somaICMSRetido = 144;
        c.ctx.stPisCofins.indiceMaiorBaseRetido = 0;
        ReconciliaICMSRetido(c.ctx);
        EXPECT_NEAR(c.ctx.lista[0].Vlr_Base_ICMS_RT, 800.03, kCentavo);
        EXPECT_NEAR(c.ctx.lista[0].vlr_base_ICMSRET_ARecol, k.baseFinal, kCentavo);
        EXPECT_NEAR(c.ctx.lista[0].vlr_ICMSRET_ARecol, k.valorFinal, kCentavo);
        // Reconciliation also adds up the value to collect: 40 in the first case, zero when there
        // is none.
        EXPECT_NEAR(c.ctx.stPisCofins.somaICMSRetARecolherXml, k.somaARecolher, kCentavo);
    }
}

// --- retained ICMS to reimburse ---------------------------------------------------

TEST_F(StPisCofinsTest, ICMSRetidoARessarcirPorLinha) {
    // Invoice 930010 is seeded with retained amounts in its header and row, and with the special
    // ST regime on. The step has to clear the row's old amounts and put its own result in the
    // reimbursement fields.
    Consolidacao c(Banco(), 930010);
    RItemLista it = ItemST();
    it.Vlr_Total = 200;
    it.Vlr_Desc = 1000;  // 10.00
    it.Vlr_Frete = 500;  // 5.00
    it.Vlr_IPI = 10;
    it.PctMargemLucroItem = 30;
    it.Vlr_ICMS = 1440;  // 14.40
    c.ctx.lista.push_back(it);
    // Takes the whole list and stores the rows itself; there is no Grava call in this test, yet
    // the values are read back from the database.
    CalculaICMSRetARessarcir(c.ctx);

    // 200 - 10 + 5 + IPI 10 = 205; + 30% = 266.50; x 18% = 47.97 - 14.40 = 33.57.
    const db::Row r = ItemNota(930010, 1);
    EXPECT_NEAR(V(r, "BASE_ICMSRET_ARESSARCIR"), 266.50, kCentavo);
    EXPECT_NEAR(V(r, "VALOR_ICMSRET_ARESSARCIR"), 33.57, kCentavo);
    // The row was seeded with a base of 150 and a value of 20, so zero here proves that both were
    // cleared and not merely left empty.
    EXPECT_EQ(V(r, "VAL_BASE_ICM_RETIDO"), 0);
    EXPECT_EQ(V(r, "VAL_ICMS_RETIDO"), 0);
    EXPECT_NEAR(V(r, "DESCONTO_ICMS_RETIDO"), 33.57, kCentavo);  // special ST regime
    EXPECT_NEAR(c.ctx.stPisCofins.somaBaseICMSRetARessarcir, 266.50, kCentavo);
    EXPECT_NEAR(c.ctx.stPisCofins.somaICMSRetARessarcir, 33.57, kCentavo);
}

// --- the item write ----------------------------------------------------------------

TEST_F(StPisCofinsTest, GravacaoDoItemComFCPARecolherValoresUnitariosENaoDestacado) {
    // Row 1 is marked to collect and row 2 is not, so the pair covers both branches of the write.
    // The list items and the loaded rows are matched by position, which requires the list to be in
    // ORDEM order.
    Consolidacao c(Banco(), 930020);
    c.ctx.parametros.GravarDados = true;
    // The default margin. It is stored only on a row that ends up with retained ICMS, which is row
    // 2.
    c.ctx.parametros.Margem_Lucro = 35;
    RItemLista a = ItemST();  // row 1: to collect, FCP-to-collect rate 2% of CFOP 5403 in SP
    a.vlr_base_ICMSRET_ARecol = 1000;
    a.vlr_ICMSRET_ARecol = 60;
    a.ValBCFCP = 100;
    a.AliqICMSCombPobre = 2;
    a.ValICMSCombPobreza = 2;
    RItemLista b = ItemST();  // row 2: retained, not marked to collect
    b.OrdemItem = 2;
    b.CodigoItem = 9302;
    b.Vlr_Base_ICMS_RT = 150;
    b.Vlr_ICMS_RT = 27;
    // A base to collect on a row not marked for it, so that the zero FCP to collect expected for
    // row 2 comes from the mark and not from a missing base.
    b.vlr_base_ICMSRET_ARecol = 500;
    c.ctx.lista = {a, b};
    for (std::size_t i = 0; i < 2; ++i) {
        // The first two calls only fill the loaded row, and Grava then stores it. The per-unit
        // step comes second because it depends on whether the row has a retained base of its own.
        GravaICMSRetidoItem(c.ctx, c.ctx.lista[i], c.ctx.itens[i]);
        GravaICMSRetidoUnitarioItem(c.ctx, c.ctx.lista[i], c.ctx.itens[i]);
        c.ctx.itens[i].Grava(Banco());
    }

    const db::Row r1 = ItemNota(930020, 1);
    EXPECT_EQ(V(r1, "VAL_BASE_ICM_RETIDO"), 0);
    EXPECT_NEAR(V(r1, "BASE_ICMSRET_ARECOLHER"), 1000, kCentavo);
    EXPECT_NEAR(V(r1, "VALOR_ICMSRET_ARECOLHER"), 60, kCentavo);
    // The rate comes from the reference row of CFOP 5403 in SP, not from the item's own FCP rate,
    // although both are 2% here. It applies to the base to collect: 2% of 1,000 is 20.
    EXPECT_NEAR(V(r1, "ALIQ_FCP_ST_ARECOLHER"), 2, kCentavo);
    EXPECT_NEAR(V(r1, "VAL_BCFCP_ST_ARECOLHER"), 1000, kCentavo);
    EXPECT_NEAR(V(r1, "VAL_FCP_ST_ARECOLHER"), 20, kCentavo);
    // The item's own FCP is kept apart from the FCP to collect: 2 on a base of 100, as given in
    // the list.
    EXPECT_NEAR(V(r1, "VAL_BC_FCP"), 100, kCentavo);
    EXPECT_NEAR(V(r1, "VAL_ICMS_COMB_POBREZA"), 2, kCentavo);
    // No retained base of its own: 2 of the 10 units in stock carry 30.00 on 150.00.
    EXPECT_NEAR(V(r1, "VAL_ICMS_RETIDO_UNITARIO_AUX"), 6.00, kCentavo);
    EXPECT_NEAR(V(r1, "BASE_ICMS_RETIDO_UNITARIO_AUX"), 30.00, kCentavo);
    EXPECT_EQ(V(r1, "PCT_MARGEM_LUCRO_ITEM"), 0);  // no retained ICMS: no default margin
    EXPECT_EQ(V(r1, "BASEST_NAO_DESTACADO"), 0);

    const db::Row r2 = ItemNota(930020, 2);
    EXPECT_NEAR(V(r2, "VAL_BASE_ICM_RETIDO"), 150, kCentavo);
    EXPECT_NEAR(V(r2, "VAL_ICMS_RETIDO"), 27, kCentavo);
    EXPECT_EQ(V(r2, "ALIQ_FCP_ST_ARECOLHER"), 0);
    EXPECT_EQ(V(r2, "VAL_FCP_ST_ARECOLHER"), 0);
    // A row with retained ICMS of its own copies its full amounts into these fields. Despite the
    // column names they are not divided by the quantity of 2.
    EXPECT_NEAR(V(r2, "VAL_ICMS_RETIDO_UNITARIO_AUX"), 27, kCentavo);
    EXPECT_NEAR(V(r2, "BASE_ICMS_RETIDO_UNITARIO_AUX"), 150, kCentavo);
    EXPECT_NEAR(V(r2, "PCT_MARGEM_LUCRO_ITEM"), 35, kCentavo);
    EXPECT_NEAR(V(r2, "BASEST_NAO_DESTACADO"), 50, kCentavo);   // 150 - 100 informed
    EXPECT_NEAR(V(r2, "VALORST_NAO_DESTACADO"), 17, kCentavo);  // 27 - 10 informed

    // A return (CST 900) from a customer in the Simples Nacional keeps no
    // per-unit retained values.
    Consolidacao d(Banco(), 930020);
    // The conditions meet in row 2: its CST is 900 and the header's customer 9303 is in the
    // Simples Nacional. The list keeps both items so that position 1 still matches the second row.
    d.ctx.subtipoTransacao = "D";
    d.ctx.lista = {a, b};
    GravaICMSRetidoItem(d.ctx, d.ctx.lista[1], d.ctx.itens[1]);
    GravaICMSRetidoUnitarioItem(d.ctx, d.ctx.lista[1], d.ctx.itens[1]);
    // Read from the loaded record, because this run is not stored: the database still holds the 27
    // and 150 written by the first part.
    EXPECT_EQ(d.ctx.itens[1].Valor("VAL_ICMS_RETIDO_UNITARIO_AUX"), 0);
    EXPECT_EQ(d.ctx.itens[1].Valor("BASE_ICMS_RETIDO_UNITARIO_AUX"), 0);
}

// --- retained ICMS for individuals -------------------------------------------------

TEST_F(StPisCofinsTest, ICMSRetidoPessoaFisicaRateadoComRestoNaPrimeiraLinha) {
    // 100.00 / 10.00 over three rows of 100.00: 33.33 / 3.33 each, and the
    // remainders of 0.01 to the first row's base, value and cost.
    {
        // The three equal rows cannot share 100.00 exactly: 3 x 33.33 is 99.99 and 3 x 3.33 is
        // 9.99. Each missing cent goes to the first row.
        Consolidacao c(Banco(), 930030);
        // The invoice total is not needed here, since a national invoice shares the amounts
        // already in its header, so zero is passed. The step stores the rows itself.
        TotaisStPisCofins(c.ctx, 0);
        const double bases[] = {33.34, 33.33, 33.33};
        const double valores[] = {3.34, 3.33, 3.33};
        for (int ordem = 1; ordem <= 3; ++ordem) {
            SCOPED_TRACE(ordem);
            const db::Row r = ItemNota(930030, ordem);
            EXPECT_NEAR(V(r, "BASE_ICMS_RETIDO_PF"), bases[ordem - 1], kCentavo);
            EXPECT_NEAR(V(r, "VAL_ICMS_RETIDO_PF"), valores[ordem - 1], kCentavo);
            // The cost grows by the row's share of the value including the remainder, so the first
            // row goes to 53.34 and the others to 53.33.
            EXPECT_NEAR(V(r, "VAL_CUSTO_MEDIO"), 50 + valores[ordem - 1], kCentavo);
        }
    }
    // Imported: the header's base is (1 + 40%) x the invoice total 1,000.00,
    // its value 12% of it.
    {
        Consolidacao c(Banco(), 930031);
        // For an imported invoice the total passed here is what the header's amounts are built
        // from: 1,000 x 1.4 = 1,400, and 12% of that is 168. The only item takes all of it, and
        // its cost goes from 800 to 968.
        TotaisStPisCofins(c.ctx, 1000);
        const db::Row n = Nota(930031);
        EXPECT_NEAR(V(n, "BASE_ICMS_RETIDO_PF"), 1400, kCentavo);
        EXPECT_NEAR(V(n, "VAL_ICMS_RETIDO_PF"), 168, kCentavo);
        const db::Row r = ItemNota(930031, 1);
        EXPECT_NEAR(V(r, "BASE_ICMS_RETIDO_PF"), 1400, kCentavo);
        EXPECT_NEAR(V(r, "VAL_ICMS_RETIDO_PF"), 168, kCentavo);
        EXPECT_NEAR(V(r, "VAL_CUSTO_MEDIO"), 968, kCentavo);
    }
    // Without the percentages the header's amounts are cleared.
    {
        Consolidacao c(Banco(), 930001);
        // Set in memory only, as amounts left over in the header. Invoice 930001 has neither the
        // margin nor the rate for individuals, so the step clears both and stores the header.
        c.ctx.nota.Define("BASE_ICMS_RETIDO_PF", 55.0);
        c.ctx.nota.Define("VAL_ICMS_RETIDO_PF", 5.0);
        TotaisStPisCofins(c.ctx, 1000);
        const db::Row n = Nota(930001);
        EXPECT_EQ(V(n, "BASE_ICMS_RETIDO_PF"), 0);
        EXPECT_EQ(V(n, "VAL_ICMS_RETIDO_PF"), 0);
    }
}

// --- PIS/COFINS rates of the item -------------------------------------------------

TEST_F(StPisCofinsTest, AliquotasDePisCofinsDoItem) {
    // The preparation receives the context, the database row and the PIS import rate, which are
    // the places a rate can come from. The expected values after it are the PIS rate, the import
    // rate kept on the item and the PIS base, followed by the COFINS rate and base.
    struct Caso {
        const char* nome;
        std::function<void(Consolidacao&, RegistroNota&, double& pisImporta)> prepara;
        double pctPis, pisImportado, basePis, pctCofins, baseCofins;
    };
    // The NCM reference is found through the customer's category and the invoice's state. Invoice
    // 930040 has neither, so only the cases that call this can match the reference row.
    auto cliente = [](Consolidacao& c) {
        c.ctx.nota.Define("CLIENTE", 9301);
        c.ctx.nota.Define("UF_CLIENTE", "SP");
    };
    const std::vector<Caso> casos{
        {"taxa da filial", [](Consolidacao&, RegistroNota&, double&) {}, 0.65, 0, 100, 3, 100},
        {"referência do NCM substitui taxa e base", [&](Consolidacao& c, RegistroNota&, double&) { cliente(c); }, 2, 0,
         80, 9.5, 80},
        {"taxa informada no item",
         [](Consolidacao& c, RegistroNota& l, double& imp) {
             // This switch makes the row's own rate count. The case after it sets the same 1.2
             // without the switch and gets the branch's 0.65. The import rate is kept on the item
             // separately and does not replace the informed one.
             c.ctx.parametros.UsarBasePisCofinsInformada = true;
             l.Define("PCT_PIS", 1.2);
             imp = 2.1;
         },
         1.2, 2.1, 100, 3, 100},
        {"taxa do item sem ser informada (modo de ajuste)",
         [](Consolidacao&, RegistroNota& l, double&) { l.Define("PCT_PIS", 1.2); }, 0.65, 0, 100, 3, 100},
        {"nota importada usa a taxa de importação",
         [](Consolidacao& c, RegistroNota&, double& imp) {
             // On an imported invoice the PIS import rate becomes the item's rate. COFINS stays at
             // the branch's 3%, because the call below passes zero as its import rate.
             c.ctx.nota.Define("NOTA_PRODUTO_IMPORTADO", "S");
             imp = 2.1;
         },
         2.1, 2.1, 100, 3, 100},
        {"devolução importada usa a taxa do item",
         [](Consolidacao& c, RegistroNota& l, double& imp) {
             // On a return the row's stored rate wins over the import rate and is also put in the
             // import field, so both hold 1.65 and the 2.1 disappears.
             c.ctx.subtipoTransacao = "D";
             c.ctx.nota.Define("NOTA_PRODUTO_IMPORTADO", "S");
             l.Define("PCT_PIS", 1.65);
             imp = 2.1;
         },
         1.65, 1.65, 100, 3, 100},
        {"devolução com taxa de importação numa nota nacional usa a taxa do item",
         [](Consolidacao& c, RegistroNota& l, double& imp) {
             c.ctx.subtipoTransacao = "D";
             l.Define("PCT_PIS", 1.65);
             imp = 2.1;
         },
         1.65, 1.65, 100, 3, 100},
        {"devolução sem taxa de importação: filial, sem referência do NCM",
         [&](Consolidacao& c, RegistroNota&, double&) {
             // The customer is filled in so that the reference could be found. The result of 0.65
             // on 100% shows that a return does not use it.
             cliente(c);
             c.ctx.subtipoTransacao = "D";
         },
         0.65, 0, 100, 3, 100},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Consolidacao c(Banco(), 930040, "ER3");
        c.ctx.nota.Define("TIPO_TRANSACAO", "EC3");  // the reference rows are of EC3
        // A reference to the loaded row, so what the preparation defines on it is what the
        // calculation reads.
        RegistroNota& linha = c.ctx.itens[0];
        double pisImporta = 0;
        k.prepara(c, linha, pisImporta);
        RItemLista it;
        it.BasePIS = 100;
        it.BaseCOFINS = 100;
        // Falls within the seeded range 87080000 to 87089999, and with tax code 930 it matches the
        // reference of 2% and 9.5% on 80%.
        it.PosicaoFiscal = "87089990";
        CalculaAliquotasPisCofinsItem(c.ctx, it, linha, 930, pisImporta, 0);
        EXPECT_NEAR(it.PctPISItem, k.pctPis, kCentavo);
        EXPECT_NEAR(it.dLcPisImportado, k.pisImportado, kCentavo);
        EXPECT_NEAR(it.BasePIS, k.basePis, kCentavo);
        EXPECT_NEAR(it.PctCOFINSItem, k.pctCofins, kCentavo);
        EXPECT_NEAR(it.BaseCOFINS, k.baseCofins, kCentavo);
    }
    // A transaction that does not compute PIS/COFINS: no rates, and under the
    // presumed-profit regime no bases either.
    Consolidacao c(Banco(), 930040, "ER3");
    c.ctx.calculaPisCofins = "N";
    c.ctx.lucroPresumido = true;
    RItemLista it;
    // Values are put in first so that the zeros checked below show a clearing. Import rates of 2.1
    // and 9.65 are passed for the same reason and must not reach the item.
    it.PctPISItem = 1;
    it.PctCOFINSItem = 1;
    it.Vlr_Base_PIS = 500;
    it.Vlr_Base_COFINS = 500;
    CalculaAliquotasPisCofinsItem(c.ctx, it, c.ctx.itens[0], 930, 2.1, 9.65);
    EXPECT_EQ(it.PctPISItem + it.PctCOFINSItem + it.dLcPisImportado + it.dLcCofinsImportado, 0);
    EXPECT_EQ(it.Vlr_Base_PIS + it.Vlr_Base_COFINS, 0);
}

// --- PIS/COFINS of the freight paid by an individual ------------------------------------

TEST_F(StPisCofinsTest, PisCofinsDoFretePessoaFisica) {
    // The last argument of the preparation is the part's base percentage, passed for both PIS and
    // COFINS. In the plain case 10.00 x 1.65% is 0.165, rounded to 0.17, and 10.00 x 7.6% is 0.76.
    struct Caso {
        const char* nome;
        std::function<void(Consolidacao&, RItemLista&, double& baseEstoque)> prepara;
        double basePis, valorPis, baseCofins, valorCofins;
    };
    // Freight 30.00 over 300.00 of goods: the item of 100.00 takes 10.00.
    const std::vector<Caso> casos{
        {"base de 100%", [](Consolidacao&, RItemLista&, double&) {}, 10.00, 0.17, 10.00, 0.76},
        {"sem o ICMS do frete",
         [](Consolidacao& c, RItemLista& it, double&) {
             // The ICMS on the freight is in cents, so 1.20 leaves the share and 8.80 remains:
             // 0.1452 becomes 0.15 and 0.6688 becomes 0.67.
             c.geral.bPvExcluirICMSBasePisCofins = true;
             it.Vlr_ICMS_FretePF = 120;
         },
         8.80, 0.15, 8.80, 0.67},
        {"taxa de importação como percentual", [](Consolidacao&, RItemLista& it, double&) { it.dLcPisImportado = 50; },
         5.00, 0.08, 10.00, 0.76},
        {"peça sem base com rateio de tudo",
         [](Consolidacao& c, RItemLista&, double& base) {
             // Makes items without a PIS/COFINS base take part in the sharing, so a base of zero
             // gives the same result as one of 100%. In the case after it, without the flag, such
             // an item gets nothing.
             c.ctx.nota.Define("RATEIO_PIS_COFINS_FPF_TUDO", "S");
             base = 0;
         },
         10.00, 0.17, 10.00, 0.76},
        {"peça sem base", [](Consolidacao&, RItemLista&, double& base) { base = 0; }, 0, 0, 0, 0},
        // With the XML's PIS/COFINS the freight share goes under the item's
        // own base percentage (80%), when the item has a base of its own.
        {"valores do XML com base no item",
         [](Consolidacao& c, RItemLista& it, double&) {
             c.ctx.nota.Define("CONSIDERAR_PISCOFINS_XML", "S");
             // Only a PIS amount is given, so PIS takes 80% of the 10.00, that is 8.00 and 0.13.
             // COFINS has its percentage but no base amount, and stays at zero.
             it.Vlr_Base_PIS = 100;
             it.BasePIS = 80;
             it.BaseCOFINS = 80;
         },
         8.00, 0.13, 0, 0},
        {"sem frete pago por pessoa física",
         [](Consolidacao& c, RItemLista&, double&) { c.ctx.nota.Define("VAL_FRETE_PF", 0.0); }, 0, 0, 0, 0},
        {"transação não calcula", [](Consolidacao& c, RItemLista&, double&) { c.ctx.calculaPisCofins = "N"; }, 0, 0, 0,
         0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Consolidacao c(Banco(), 930001);
        c.ctx.nota.Define("VAL_FRETE_PF", 30.0);
        c.ctx.nota.Define("TOT_MERCADORIA", 300.0);
        RItemLista it;
        it.Vlr_Total = 100;
        it.PctPISItem = 1.65;
        it.PctCOFINSItem = 7.6;
        double baseEstoque = 100;
        k.prepara(c, it, baseEstoque);
        // The third argument is the item's position, which AjustaRestoPisCofinsFretePF later needs
        // to find the item that takes the remainder. With one item it is zero.
        CalculaPisCofinsFretePFItem(c.ctx, it, 0, baseEstoque, baseEstoque);
        EXPECT_NEAR(it.Base_PIS_FPF, k.basePis, kCentavo);
        EXPECT_NEAR(it.VAL_PIS_FPF, k.valorPis, kCentavo);
        EXPECT_NEAR(it.Base_COFINS_FPF, k.baseCofins, kCentavo);
        EXPECT_NEAR(it.VAL_COFINS_FPF, k.valorCofins, kCentavo);
    }

    // Freight 10.00 over three items of 100.00: 3.33 each; the 0.01 left goes
    // to the first of the equal items.
    Consolidacao c(Banco(), 930001);
    c.ctx.nota.Define("VAL_FRETE_PF", 10.0);
    c.ctx.nota.Define("TOT_MERCADORIA", 300.0);
    c.ctx.nota.Define("RATEIO_PIS_COFINS_FPF_TUDO", "S");
    for (std::size_t i = 0; i < 3; ++i) {
        RItemLista it;
        it.Vlr_Total = 100;
        it.PctPISItem = 1.65;
        it.PctCOFINSItem = 7.6;
        // The item is computed before it joins the list, so the position passed must be the one it
        // is about to take.
        CalculaPisCofinsFretePFItem(c.ctx, it, i, 100, 100);
        c.ctx.lista.push_back(it);
    }
    // Needs the complete list, as the remainder is known only once the shares have been computed:
    // 10.00 - 9.99 = 0.01.
    AjustaRestoPisCofinsFretePF(c.ctx);
    EXPECT_NEAR(c.ctx.lista[0].Base_PIS_FPF, 3.34, kCentavo);
    // The tax follows from the corrected base: 1.65% of 3.34 is 0.0551, which rounds to 0.06,
    // while 3.33 gives 0.05. COFINS rounds to 0.25 on both bases.
    EXPECT_NEAR(c.ctx.lista[0].VAL_PIS_FPF, 0.06, kCentavo);
    EXPECT_NEAR(c.ctx.lista[0].Base_COFINS_FPF, 3.34, kCentavo);
    EXPECT_NEAR(c.ctx.lista[0].VAL_COFINS_FPF, 0.25, kCentavo);
    EXPECT_NEAR(c.ctx.lista[1].Base_PIS_FPF, 3.33, kCentavo);
    EXPECT_NEAR(c.ctx.lista[1].VAL_PIS_FPF, 0.05, kCentavo);
}

// --- PIS/COFINS of the accessory amounts ---------------------------------------------

TEST_F(StPisCofinsTest, PisCofinsDosAcessorios) {
    // Bases are currency amounts but the taxes are in cents: 15.00 x 1.65% is 0.2475, expected as
    // 25, and 15.00 x 7.6% is 1.14, expected as 114.
    struct Caso {
        const char* nome;
        std::function<void(Consolidacao&, RItemLista&)> prepara;
        double basePis, centavosPis, baseCofins, centavosCofins;
    };
    // Freight 10.00 and insurance 5.00.
    const std::vector<Caso> casos{
        {"frete e seguro", [](Consolidacao&, RItemLista&) {}, 15.00, 25, 15.00, 114},
        {"sem o ICMS dos acessórios",
         [](Consolidacao& c, RItemLista& it) {
             c.geral.bPvExcluirICMSBasePisCofins = true;
             // In cents: 1.80 comes off the 15.00. Then 13.20 x 1.65% is 0.2178, or 22 cents, and
             // 7.6% gives 1.0032, or 100 cents.
             it.Vlr_ICMFreteSeg = 180;
         },
         13.20, 22, 13.20, 100},
        {"sem o ICMS dos acessórios pelo código do item",
         [](Consolidacao& c, RItemLista& it) {
             c.geral.bPvExcluirICMSBasePisCofins = true;
             it.Vlr_ICMFreteSeg = 180;
             // A currency amount that replaces the 1.80 and is not added to it: 15.00 - 2.70 =
             // 12.30. Taking off both would leave 10.50.
             it.ValICMSFSEE = 2.70;
         },
         12.30, 20, 12.30, 93},
        {"taxa de importação", [](Consolidacao&, RItemLista& it) { it.dLcPisImportado = 2.1; }, 15.00, 32, 15.00, 114},
        {"PIS sem base", [](Consolidacao&, RItemLista& it) { it.BasePIS = 0; }, 0, 0, 15.00, 114},
        {"nota importada", [](Consolidacao& c, RItemLista&) { c.ctx.nota.Define("NOTA_PRODUTO_IMPORTADO", "S"); }, 0, 0,
         0, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Consolidacao c(Banco(), 930001);
        RItemLista it;
        it.Vlr_Frete = 1000;
        it.Vlr_Seguro = 500;
        it.BasePIS = 100;
        it.BaseCOFINS = 100;
        it.PctPISItem = 1.65;
        it.PctCOFINSItem = 7.6;
        // Runs after the defaults, so a case can override them, as the one that removes the PIS
        // base does.
        k.prepara(c, it);
        CalculaPisCofinsAcessoriosItem(c.ctx, it);
        EXPECT_NEAR(it.Base_PISOutros, k.basePis, kCentavo);
        EXPECT_NEAR(it.Vlr_PISOutros, k.centavosPis, kCentavo);
        EXPECT_NEAR(it.Base_COFINSOutros, k.baseCofins, kCentavo);
        EXPECT_NEAR(it.Vlr_COFINSOutros, k.centavosCofins, kCentavo);
        // The header's sums are amounts.
        EXPECT_NEAR(c.ctx.stPisCofins.somaPISOutros, k.centavosPis / 100, kCentavo);
        // The item keeps cents while the context keeps currency amounts; that is why the PIS sum
        // is compared with a hundredth of the item's figure and the base without conversion.
        EXPECT_NEAR(c.ctx.stPisCofins.somaBaseCOFINSOutros, k.baseCofins, kCentavo);
    }
}

// --- PIS/COFINS of the item in the third pass -----------------------------------------

TEST_F(StPisCofinsTest, PisCofinsDoItemComExclusoesDaBase) {
    // The sum of bases is checked apart from the item's base because they can differ: an informed
    // base of 800, or a part without a PIS base, still adds 1,000 to it.
    struct Caso {
        const char* nome;
        std::function<void(Consolidacao&, RItemLista&)> prepara;
        double basePis, pis, cofins;  // PIS and COFINS in cents
        double somaBase;
    };
    // An item of 1,000.00 with PIS 1.65% and COFINS 7.6% on a base of 100%.
    const std::vector<Caso> casos{
        {"valor líquido do desconto", [](Consolidacao&, RItemLista& it) { it.Vlr_Desc = 10000; }, 900, 1485, 6840, 900},
        {"sem o ICMS",
         [](Consolidacao& c, RItemLista& it) {
             // ICMS of 180.00, in cents, leaves the base: 820.00 x 1.65% is 13.53 and 820.00 x
             // 7.6% is 62.32.
             c.geral.bPvExcluirICMSBasePisCofins = true;
             it.Vlr_ICMS = 18000;
         },
         820, 1353, 6232, 820},
        {"sem o ICMS e o FCP",
         [](Consolidacao& c, RItemLista& it) {
             c.geral.bPvExcluirICMSBasePisCofins = true;
             c.geral.bPvExcluirFCPBasePisCofins = true;
             it.Vlr_ICMS = 18000;
             // Already a currency amount. It comes off on top of the 180.00 of ICMS and leaves
             // 800.00.
             it.ValICMSCombPobreza = 20;
         },
         800, 1320, 6080, 800},
        {"sem o ICMS próprio, o diferido e o crédito do Simples",
         [](Consolidacao& c, RItemLista& it) {
             c.geral.bPvExcluirICMSBasePisCofins = true;
             c.geral.bPvEclICMSDiferBasePisCofins = true;
             // The amounts combine as 120 + 30 - 10 + 40 = 180, so the deferred ICMS counts net of
             // its second field. The base is the same 820.00 as with an ICMS of 180.00.
             it.Valor_ICMS_Aux_Outros = 120;
             it.Vlr_ICMSDiferido = 30;
             it.ValICMSDiferidoFSEE = 10;
             it.Val_Credito_ICMS_Simples_Nac = 40;
         },
         820, 1353, 6232, 820},
        {"transferência não exclui o ICMS",
         [](Consolidacao& c, RItemLista& it) {
             // On a transfer the exclusion has no effect even with its setting on, so the 180.00
             // of ICMS stays in the base.
             c.ctx.subtipoTransacao = "T";
             c.geral.bPvExcluirICMSBasePisCofins = true;
             it.Vlr_ICMS = 18000;
         },
         1000, 1650, 7600, 1000},
        // p = IPI 50 + retained ICMS 100: 1.65% of 1,150 = 18.975 -> 18.98.
        {"IPI e ICMS retido somados",
         [](Consolidacao& c, RItemLista& it) {
             // The additions count for the tax but not for the base stored on the item, which
             // stays at 1,000. COFINS follows the same rule: 7.6% of 1,150 is 87.40.
             c.ctx.ipiBasePis = true;
             c.ctx.nota.Define("SOMAR_ICMSST_BASE_PISCOFINS", "S");
             it.Vlr_IPI = 50;
             it.Vlr_ICMS_RT = 100;
         },
         1000, 1898, 8740, 1000},
        {"base informada",
         [](Consolidacao& c, RItemLista& it) {
             // The informed 800 is taxed in place of the item value: 13.20 and 60.80.
             c.ctx.parametros.UsarBasePisCofinsInformada = true;
             it.Vlr_Base_PIS = 800;
             it.Vlr_Base_COFINS = 800;
         },
         800, 1320, 6080, 1000},
        {"peça sem base de PIS", [](Consolidacao&, RItemLista& it) { it.BasePIS = 0; }, 0, 0, 7600, 1000},
        {"devolução mantém os valores lidos",
         [](Consolidacao& c, RItemLista& it) {
             // A return skips the calculation: the amounts come back as they were put in, with no
             // conversion to cents, and nothing is added to the sum.
             c.ctx.subtipoTransacao = "D";
             it.Vlr_Base_PIS = 300;
             it.Vlr_PIS = 4.95;
             it.Vlr_COFINS = 22.80;
         },
         300, 4.95, 22.80, 0},
        {"transação que não calcula",
         [](Consolidacao& c, RItemLista& it) {
             // In contrast to the return, here the amounts read before are cleared.
             c.ctx.calculaPisCofins = "N";
             it.Vlr_Base_PIS = 300;
             it.Vlr_PIS = 4.95;
         },
         0, 0, 0, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Consolidacao c(Banco(), 930001);
        RItemLista it;
        it.Vlr_Total = 1000;
        it.BasePIS = 100;
        it.BaseCOFINS = 100;
        it.PctPISItem = 1.65;
        it.PctCOFINSItem = 7.6;
        k.prepara(c, it);
        CalculaPisCofinsItem(c.ctx, it);
        EXPECT_NEAR(it.Vlr_Base_PIS, k.basePis, kCentavo);
        EXPECT_NEAR(it.Vlr_PIS, k.pis, kCentavo);
        EXPECT_NEAR(it.Vlr_COFINS, k.cofins, kCentavo);
        EXPECT_NEAR(c.ctx.stPisCofins.somaBasePisCofins, k.somaBase, kCentavo);
    }
}

// --- PIS/COFINS of the item row in the write pass ----------------------------------

TEST_F(StPisCofinsTest, PisCofinsFinalDaLinhaComRetencao) {
    // The results are read from the row in memory, because this step fills the record without a
    // Grava here. The last two expected values are the withheld PIS and COFINS.
    struct Caso {
        const char* nome;
        std::function<void(Consolidacao&, RItemLista&, RegistroNota&)> prepara;
        double basePis, pis, baseCofins, cofins, retPis, retCofins;
    };
    // 1,000.00 on a base of 50%: 500.00; PIS 1.65% = 8.25, COFINS 7.6% =
    // 38.00; withholding of NCM 87089990: 0.65% = 3.25 and 3% = 15.00.
    const std::vector<Caso> casos{
        {"base reduzida à metade", [](Consolidacao&, RItemLista&, RegistroNota&) {}, 500, 8.25, 500, 38.00, 3.25,
         15.00},
        {"base informada na linha fica",
         [](Consolidacao& c, RItemLista&, RegistroNota& l) {
             // The amounts already on the row are kept and not recomputed from the 50% base.
             // Withholding still runs, on the informed base: 0.65% of 400 is 2.60 and 3% is 12.00.
             c.ctx.parametros.UsarBasePisCofinsInformada = true;
             l.Define("BASE_PIS", 400.0);
             l.Define("VAL_PIS", 6.60);
             l.Define("BASE_COFINS", 400.0);
             l.Define("VAL_COFINS", 30.40);
         },
         400, 6.60, 400, 30.40, 2.60, 12.00},
        {"peça sem base",
         [](Consolidacao&, RItemLista& it, RegistroNota&) {
             it.BasePIS = 0;
             it.BaseCOFINS = 0;
         },
         0, 0, 0, 0, 0, 0},
        {"sem NCM não há retenção", [](Consolidacao&, RItemLista& it, RegistroNota&) { it.PosicaoFiscal = " "; }, 500,
         8.25, 500, 38.00, 0, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // Type ER3 is the one seeded with withholding switched on; an EC3 invoice is not.
        Consolidacao c(Banco(), 930040, "ER3");
        RItemLista it;
        it.OrdemItem = 1;
        it.CodigoItem = 9301;
        it.Vlr_Total = 1000;
        it.BasePIS = 50;
        it.BaseCOFINS = 50;
        it.PctPISItem = 1.65;
        it.PctCOFINSItem = 7.6;
        it.PosicaoFiscal = "87089990";
        RegistroNota& linha = c.ctx.itens[0];
        k.prepara(c, it, linha);
        FinalizaPisCofinsItem(c.ctx, it, linha);
        EXPECT_NEAR(linha.Valor("BASE_PIS"), k.basePis, kCentavo);
        EXPECT_NEAR(linha.Valor("VAL_PIS"), k.pis, kCentavo);
        EXPECT_NEAR(linha.Valor("BASE_COFINS"), k.baseCofins, kCentavo);
        EXPECT_NEAR(linha.Valor("VAL_COFINS"), k.cofins, kCentavo);
        EXPECT_NEAR(linha.Valor("VAL_RETENCAO_PIS"), k.retPis, kCentavo);
        EXPECT_NEAR(linha.Valor("VAL_RETENCAO_COFINS"), k.retCofins, kCentavo);
        // The row holds currency amounts and the list item holds cents, so the same PIS appears as
        // 8.25 in one and 825 in the other.
        EXPECT_NEAR(it.Vlr_PIS, k.pis * 100, kCentavo);
        EXPECT_NEAR(c.ctx.stPisCofins.somaRetencaoPIS, k.retPis, kCentavo);
    }
}

// --- the header's PIS/COFINS spread by item value ---------------------------------

TEST_F(StPisCofinsTest, PisCofinsDoCabecalhoPorValorDoItem) {
    // The total is raised to 3,000 in memory so that the item of 1,000 is exactly a third of the
    // invoice: 2,000 / 3 = 666.67 and 33 / 3 = 11.00.
    Consolidacao c(Banco(), 930040, "ER3");
    c.ctx.parametros.UsarEstesVlrsPisCofins = true;
    c.ctx.nota.Define("TOT_MERCADORIA", 3000.0);
    c.ctx.nota.Define("VAL_BASE_PIS", 2000.0);
    c.ctx.nota.Define("VAL_PIS", 33.0);
    c.ctx.nota.Define("VAL_BASE_COFINS", 2000.0);
    c.ctx.nota.Define("VAL_COFINS", 152.0);
    RItemLista it;
    it.Vlr_Total = 1000;
    it.BasePIS = 100;
    it.BaseCOFINS = 0;  // no COFINS base: nothing of the header's COFINS
    RegistroNota& linha = c.ctx.itens[0];
    AdicoesPisCofinsItem(c.ctx, it, linha);
    // A third of the header: 666.67 and 11.00.
    EXPECT_NEAR(linha.Valor("BASE_PIS"), 666.67, kCentavo);
    EXPECT_NEAR(linha.Valor("VAL_PIS"), 11.00, kCentavo);
    EXPECT_NEAR(it.Vlr_PIS, 1100, kCentavo);
    EXPECT_EQ(linha.Valor("BASE_COFINS"), 0);
    EXPECT_EQ(linha.Valor("VAL_COFINS"), 0);
    // Without a base the rate is cleared as well, so the row does not show a rate next to empty
    // amounts.
    EXPECT_EQ(linha.Valor("PCT_COFINS"), 0);
    EXPECT_NEAR(c.ctx.stPisCofins.somaBasePIS, 666.67, kCentavo);
    EXPECT_NEAR(c.ctx.stPisCofins.somaPIS, 11.00, kCentavo);
}

// --- import additions by NCM ---------------------------------------------------------

// The items of addition 1 (NCM 87089990) computed as the write pass does:
// 600.00 and 400.00 with import rates 2.1% / 9.65% and base 100%, the
// declaration's base of 1,010.00 shared as 606.00 and 404.00:
// PIS 12.73 + 8.48 = 21.21, COFINS 58.48 + 38.99 = 97.47.
void PreparaAdicao(Consolidacao& c, double basePisCofins, double pis, double cofins, double pisImporta = 2.1) {
    // A declared amount may differ from the computed one by up to this much before the user is
    // asked.
    c.ctx.toleraEntrada = 0.05;
    // Shaped like a serialized dataset: the field names come once, and the values in a row follow
    // by position, so the order of the names and of the values has to agree.
    c.ctx.adicoesDI = Json{{"fields",
                            {{{"name", "NUMERO_ADICAO"}},
                             {{"name", "POSICAO_FISCAL"}},
                             {{"name", "VAL_BASE_PIS_COFINS"}},
                             {{"name", "VAL_PIS"}},
                             {{"name", "VAL_COFINS"}}}},
                           {"rows", {{1, "87089990", basePisCofins, pis, cofins}}}};
    // The order matters: the table must exist before items are added to it, and both items must be
    // in it before the first one is computed, because a share is item value over the NCM total.
    // For the first item that is 1,010 x 600 / 1,000 = 606.
    CriaValoresPorNCM(c.ctx, std::to_string(c.ctx.numeroNota));
    // The COFINS rate comes before the PIS rate in this call. The spaces around the code are
    // deliberate: it must be trimmed to fall into the same entry as the second item.
    AcumulaValorPorNCM(c.ctx, 1, 9301, 100, 9.65, pisImporta, 600, " 87089990 ");
    AcumulaValorPorNCM(c.ctx, 1, 9302, 100, 9.65, pisImporta, 400, "87089990");
    for (std::size_t i = 0; i < 2; ++i) {
        RItemLista it;
        it.OrdemItem = static_cast<int>(i) + 1;
        it.CodigoItem = 9301 + static_cast<int>(i);
        it.Vlr_Total = i == 0 ? 600 : 400;
        it.BasePIS = 100;
        it.BaseCOFINS = 100;
        it.PosicaoFiscal = "87089990";
        c.ctx.lista.push_back(it);
        AdicoesPisCofinsItem(c.ctx, c.ctx.lista[i], c.ctx.itens[i]);
        // Stores each row, because the check of the additions works on the rows in the database.
        c.ctx.itens[i].Grava(c.ctx.conexao);
    }
}

TEST_F(StPisCofinsTest, AdicoesSomamPorNCMECalculamPorItem) {
    Consolidacao c(Banco(), 930050);
    PreparaAdicao(c, 1010, 21.21, 97.47);
    // A single entry proves that the two spellings of the code were merged.
    ASSERT_EQ(c.ctx.stPisCofins.valoresPorNCM.size(), 1u);
    const ValorPorNCM& v = c.ctx.stPisCofins.valoresPorNCM[0];
    EXPECT_EQ(v.POSICAO_FISCAL, "87089990");
    // The sum of the item values, not the declared base. The declared 1,010 is shared over the
    // items and comes back in BASE_PIS_COFINS_CALC.
    EXPECT_NEAR(v.VAL_BASE_PIS_COFINS, 1000, kCentavo);
    // The item of greatest value is remembered as the one that would receive a difference.
    EXPECT_EQ(v.ITEM_ESTOQUE_MAIOR_VLR, 9301);
    EXPECT_NEAR(v.MAIOR_VALOR, 600, kCentavo);
    EXPECT_NEAR(v.BASE_PIS_COFINS_CALC, 1010, kCentavo);
    EXPECT_NEAR(v.VAL_PIS, 21.21, kCentavo);
    EXPECT_NEAR(v.VAL_COFINS, 97.47, kCentavo);

    const db::Row r1 = ItemNota(930050, 1);
    EXPECT_NEAR(V(r1, "BASE_PIS"), 606, kCentavo);
    EXPECT_NEAR(V(r1, "VAL_PIS"), 12.73, kCentavo);
    EXPECT_NEAR(V(r1, "BASE_COFINS"), 606, kCentavo);
    EXPECT_NEAR(V(r1, "VAL_COFINS"), 58.48, kCentavo);
    const db::Row r2 = ItemNota(930050, 2);
    EXPECT_NEAR(V(r2, "VAL_PIS"), 8.48, kCentavo);
    EXPECT_NEAR(V(r2, "VAL_COFINS"), 38.99, kCentavo);
    EXPECT_NEAR(c.ctx.lista[0].Vlr_PIS, 1273, kCentavo);

    // The declared values match the computed ones: nothing is asked or moved.
    EXPECT_TRUE(VerificaAdicoes(c.ctx));
    EXPECT_TRUE(c.mensagens.enviadas.empty());
    EXPECT_NEAR(V(ItemNota(930050, 1), "VAL_CUSTO_MEDIO"), 500, kCentavo);
}

TEST_F(StPisCofinsTest, ConferenciaDasAdicoesPerguntaEMoveAsDiferencas) {
    // Declared PIS 21.30 and COFINS 97.80: differences 0.09 and 0.33 over the
    // tolerance. "Yes" moves them onto the item of greatest value (9301).
    {
        Consolidacao c(Banco(), 930051);
        PreparaAdicao(c, 1010, 21.30, 97.80);
        // One answer for one question: true stands for accepting the declared values.
        c.mensagens.respostas = {true};
        EXPECT_TRUE(VerificaAdicoes(c.ctx));
        ASSERT_EQ(c.mensagens.enviadas.size(), 1u);
        EXPECT_EQ(c.mensagens.enviadas[0],
                  "mtConfirmation#$#Valores de Base e/ou Valor do PIS/COFINS informados desta Adição [1] e deste NCM "
                  "[87089990] \r\nBase PIS/COFINS [1.010,00]: \r\nValor PIS [21,30]: \r\nValor COFINS [97,80]: "
                  "\r\nDiferem dos valores de Base e/ou Valor do PIS/COFINS calculados: \r\nBase PIS/COFINS "
                  "[1.010,00]: \r\nValor PIS [21,21]: \r\nValor COFINS [97,47]: \r\n Aceitar o valor informado? ");
        const db::Row r1 = ItemNota(930051, 1);
        EXPECT_NEAR(V(r1, "BASE_PIS"), 606, kCentavo);  // no base difference
        // 12.73 plus the 0.09 missing from the addition's PIS.
        EXPECT_NEAR(V(r1, "VAL_PIS"), 12.82, kCentavo);
        EXPECT_NEAR(V(r1, "VAL_COFINS"), 58.81, kCentavo);
        // The cost falls by both differences together: 500 - 0.09 - 0.33 = 499.58. The amount is
        // not divided by the quantity of 2.
        EXPECT_NEAR(V(r1, "VAL_CUSTO_MEDIO"), 499.58, kCentavo);
        EXPECT_NEAR(V(ItemNota(930051, 2), "VAL_PIS"), 8.48, kCentavo);
        EXPECT_FALSE(c.erro);
    }
    // "No": the consolidation ends (result false, error set), nothing moved.
    {
        Consolidacao c(Banco(), 930052);
        PreparaAdicao(c, 1010, 21.30, 97.80);
        // Declining is not returned as a result but thrown as a refusal, with the error flag set
        // and no second message.
        c.mensagens.respostas = {false};
        EXPECT_THROW(VerificaAdicoes(c.ctx), Recusa);
        EXPECT_TRUE(c.erro);
        EXPECT_EQ(c.mensagens.enviadas.size(), 1u);
        EXPECT_NEAR(V(ItemNota(930052, 1), "VAL_PIS"), 12.73, kCentavo);
        EXPECT_NEAR(V(ItemNota(930052, 1), "VAL_CUSTO_MEDIO"), 500, kCentavo);
    }
}

TEST_F(StPisCofinsTest, AdicaoSemItemParaReceberAsDiferencasERecusada) {
    // No item of the addition has an import PIS rate: the addition has no
    // item of greatest value, its PIS is 0 against 5.00 declared.
    Consolidacao c(Banco(), 930053);
    // The last argument sets the import PIS rate to zero. The items still enter the addition and
    // get their COFINS, but neither is recorded as the one of greatest value, while a PIS of 5.00
    // is declared.
    PreparaAdicao(c, 1010, 5.00, 97.47, 0);
    EXPECT_EQ(c.ctx.stPisCofins.valoresPorNCM[0].ITEM_ESTOQUE_MAIOR_VLR, 0);
    // The question has to be accepted to get this far: only then is the receiving item looked for
    // and found to be missing. That is why two messages are expected, the question and then the
    // error.
    c.mensagens.respostas = {true};
    EXPECT_THROW(VerificaAdicoes(c.ctx), Recusa);
    EXPECT_TRUE(c.erro);
    ASSERT_EQ(c.mensagens.enviadas.size(), 2u);
    EXPECT_EQ(c.mensagens.enviadas[1],
              "mtError#$#Não foi encontrado o item da Adição [1] e do NCM [87089990] que receberia as diferenças de "
              "PIS/COFINS.\r\nConsolidação não será executada!");
    // The COFINS computed earlier is unchanged: the refusal comes before any difference is moved.
    EXPECT_NEAR(V(ItemNota(930053, 1), "VAL_COFINS"), 58.48, kCentavo);
}

TEST_F(StPisCofinsTest, AdicoesSemValoresDeclaradosNaoSaoConferidas) {
    Consolidacao c(Banco(), 930001);
    c.ctx.adicoesDI = Json{{"fields",
                            {{{"name", "NUMERO_ADICAO"}},
                             {{"name", "POSICAO_FISCAL"}},
                             {{"name", "VAL_BASE_PIS_COFINS"}},
                             {{"name", "VAL_PIS"}},
                             {{"name", "VAL_COFINS"}}}},
                           {"rows", {{1, "87089990", 0, 0, 0}}}};
    // The table is created and filled as usual, so the false results below come from the declared
    // amounts all being zero and not from a missing entry.
    CriaValoresPorNCM(c.ctx, "930001");
    AcumulaValorPorNCM(c.ctx, 1, 9301, 100, 9.65, 2.1, 600, "87089990");
    EXPECT_FALSE(PossuiValoresPorNCM(c.ctx));
    // False here means that there was nothing to check. It is a normal return, unlike a declined
    // question, which throws.
    EXPECT_FALSE(VerificaAdicoes(c.ctx));
    // Without the invoice number the table is not created.
    Consolidacao d(Banco(), 930001);
    CriaValoresPorNCM(d.ctx, "");
    EXPECT_FALSE(d.ctx.stPisCofins.valoresPorNCMCriado);
}

// --- PIS/COFINS under substitution ------------------------------------------------

TEST_F(StPisCofinsTest, PisCofinsSubstituicaoRateadoNasLinhas) {
    Consolidacao c(Banco(), 930060);
    // An earlier pass normally leaves this sum, so the test supplies it. It matches the bases of
    // the two rows, 100 + 300.
    c.ctx.stPisCofins.somaBasePisCofins = 400;
    // The header's substitution amounts of 8 and 36 are shared in the proportion 100 to 300, so
    // the first row gets a quarter, 2 and 9, and the second the rest, 6 and 27. The step stores
    // the rows itself, and the shares divide evenly, so no remainder is involved.
    TotaisStPisCofins(c.ctx, 400);
    const db::Row r1 = ItemNota(930060, 1);
    EXPECT_NEAR(V(r1, "VAL_BASE_PIS_ST"), 100, kCentavo);
    EXPECT_NEAR(V(r1, "VAL_PIS_SUBTRIBUTARIA"), 2, kCentavo);
    EXPECT_NEAR(V(r1, "VAL_BASE_COFINS_ST"), 100, kCentavo);
    EXPECT_NEAR(V(r1, "VAL_COFINS_SUBST_TRIBUTARIA"), 9, kCentavo);
    const db::Row r2 = ItemNota(930060, 2);
    EXPECT_NEAR(V(r2, "VAL_BASE_PIS_ST"), 300, kCentavo);
    EXPECT_NEAR(V(r2, "VAL_PIS_SUBTRIBUTARIA"), 6, kCentavo);
    EXPECT_NEAR(V(r2, "VAL_COFINS_SUBST_TRIBUTARIA"), 27, kCentavo);
}

}  // namespace
