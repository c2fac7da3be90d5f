// The tolerance checks, the apportionment of the header's discount and
// accessory amounts, and the ICMS steps of the incoming-invoice
// consolidation, driven on hand-built invoices inside a live session of the
// server (its general module, parameters and connection) on a fresh embedded
// demo database. Every expected figure is worked out by hand in the comments.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/callback.h"
#include "dms/transport/session.h"
#include "nota_entrada.h"

namespace {

using dms::db::Value;
using dms::notaentrada::ContextoNotaEntrada;
using dms::notaentrada::Recusa;
using dms::notaentrada::RegistroNota;
using dms::notaentrada::RItemLista;
using Json = nlohmann::json;
namespace ne = dms::notaentrada;

constexpr const char* kGeral = "TdmGeralServer";

// The client's message window: keeps every text sent.
class Mensagens : public dms::transport::Callback {
public:
    Json Execute(const Json& value) override {
        textos.push_back(value.get<std::string>());
        return true;
    }
    const std::string& Name() const override { return nome_; }
    std::vector<std::string> textos;

private:
    std::string nome_ = "cbPfMensagem";
};

// A row held in memory (its key names no stored row, so writing it changes nothing).
RegistroNota Registro(const std::string& tabela, const std::vector<std::string>& chave,
                      const std::map<std::string, Value>& valores) {
    auto colunas = std::make_shared<std::vector<dms::db::Column>>();
    std::vector<Value> linha;
    for (const auto& [nome, valor] : valores) {
        colunas->push_back({nome, dms::db::FieldType::String, 0, false});
        linha.push_back(valor);
    }
    return RegistroNota(tabela, chave, dms::db::Row(colunas, std::move(linha)));
}

Value N(double v) { return Value::Double(v); }
Value T(const std::string& v) { return Value::String(v); }

// The header with every column these steps read, all zero or empty.
std::map<std::string, Value> CabecalhoPadrao() {
    std::map<std::string, Value> c;
    for (const char* k : {"TOT_MERCADORIA",
                          "TOT_IPI",
                          "TOT_QUANTIDADES",
                          "VALDESCONTO",
                          "VAL_FRETE_PF",
                          "VAL_ICMS_FRETE_PF",
                          "VAL_ICMS_COMO_DESCONTO",
                          "VAL_FRETE",
                          "VAL_SEGURO",
                          "VAL_EMBALAGEM",
                          "VAL_ENCARGOS_FINANCEIROS",
                          "VAL_CREDITO_ICMS_SIMPLES_NAC",
                          "VAL_ICMS",
                          "ALIQ_ICMS_FRETE",
                          "ALIQ_ICMS_SEGURO",
                          "ALIQ_ICMS_ENC_FINANCEIRO",
                          "ALIQ_ICMS_EMBALAGEM",
                          "VAL_ICMS_FRETE",
                          "VAL_ICMS_SEGURO",
                          "VAL_ICMS_ENC_FINANCEIRO",
                          "VAL_ICMS_EMBALAGEM",
                          "IMPOSTO_IMPORTACAO",
                          "VAL_DESP_ADUANEIRA",
                          "VAL_PESO_LIQUIDO",
                          "VAL_MAJORACAO_COFINS",
                          "DIFERENCA_ICMS_REDUZIDO",
                          "VALOR_ICMS_AUX_OUTROS",
                          "BASE_ICMS_AUX_OUTROS"})
        c[k] = N(0);
    for (const auto& campo : ne::CamposIBSCBS()) c[campo.colunaNota] = N(0);
    for (const char* k :
         {"CALCULAR_IPI", "NOTA_PRODUTO_IMPORTADO", "BASE_ICMS_RETIDO_BRUTO", "SOMA_IPI_BASE_ICMS",
          "FRETE_USA_CODTRBUT_ITEM", "CALC_BASE_ICMS_LEI_MG", "DIFERENCIAL_ICMS", "TIPO_DIFER_ICMS_MG_SP"})
        c[k] = T("N");
    c["UF_CLIENTE"] = T("SP");
    c["CFOP_ICMS_FRETE"] = Value();
    c["EMPRESA"] = Value::Integer(1);
    c["REVENDA"] = Value::Integer(1);
    c["NUMERO_NOTA_FISCAL"] = Value::Integer(-1);
    c["SERIE_NOTA_FISCAL"] = T("X");
    c["TIPO_TRANSACAO"] = T("X");
    c["CONTADOR"] = Value::Integer(-1);
    return c;
}

const std::vector<std::string> kChaveNota{"EMPRESA",           "REVENDA",        "NUMERO_NOTA_FISCAL",
                                          "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"};

// A taxed item of 100.00 at 18% on a full base.
RItemLista ItemPadrao() {
    RItemLista it;
    it.OperFiscal = 1;
    it.Tributado = true;
    it.BaseICMS = 100;
    it.AliqICMS = 18;
    it.Vlr_Total = 100;
    it.ArredICMS = "S";
    it.Calcula_icms_antecipado = "N";
    return it;
}

class ToleranciasIcmsTest : public dms::testing::ModuleSuite {
protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        cliente_ = Session({{kGeral, Json::array({""})}});
        cliente_->Call("TAplicacaoServer", "SetEmpresa", {1});
        cliente_->Call("TAplicacaoServer", "SetRevenda", {1});
        cliente_->Call("TAplicacaoServer", "SetUFRevenda", {"SP"});
        escopo_ = std::make_unique<dms::transport::SessionScope>(dms::SessionById(cliente_->SessionId()));
        geral_ = dms::ListaUnitDatasnap()->ListofdmGeralServer.Get(cliente_->SessionId());
        ASSERT_NE(geral_, nullptr);
        ASSERT_TRUE(geral_->Aplicacao);
        geral_->Aplicacao->SetTributa_IPI_Pecas(false);
        PreparaCadastros();
        Novo(CabecalhoPadrao());
    }
    void TearDown() override {
        ctx_.reset();
        escopo_.reset();
        cliente_.reset();
    }

    // Tax codes and operation codes of these cases (once per database).
    void PreparaCadastros() {
        static bool feito = false;
        if (feito) return;
        feito = true;
        auto& c = geral_->Db();
        // 9101, 9107 taxed on the full base; 9102 a substitution code.
        for (auto [codigo, subst] : {std::pair{9101, "N"}, {9102, "S"}, {9107, "N"}})
            c.Execute(
                "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, CODIGO_CST, SUBSTITUICAO, "
                "BASE_ICM, PERC_RED_BASE_ICM, OPERACAO_FISCAL, BCRED_ISEN_OUT) values (1, :C, '00', :S, 100, 0, "
                "'1', 'I')",
                {{"C", codigo}, {"S", std::string(subst)}});
        // Operation codes used as the freight code: 12% and 7%.
        for (auto [cfop, aliq] : {std::pair{9101, 12.0}, {9107, 7.0}})
            c.Execute(
                "insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, ALIQUOTA_ICMS, "
                "ICMS_RETIDO, ICMS_RETIDO_SUBST, PCT_FECOP, ARREDONDA_ICMS) values (1, 1, :C, :A, 0, 'N', 0, "
                "'S')",
                {{"C", cfop}, {"A", aliq}});
        c.Execute(
            "update or insert into GER_ESTADO (UF, PCT_ICMS_ESTADUAL, PCT_ICMS_ITEM_NACIONAL, "
            "PCT_ICMS_ITEM_IMPORTADA) values ('TO', 18, 12, 4) matching (UF)");
    }

    // A fresh consolidation context over a header.
    void Novo(const std::map<std::string, Value>& cabecalho) {
        erro_ = false;
        msgs_.textos.clear();
        ctx_.reset(new ContextoNotaEntrada{*geral_, geral_->Db(), &msgs_, erro_});
        ctx_->empresa = 1;
        ctx_->revenda = 1;
        ctx_->nota = Registro("FAT_MOVIMENTO_CAPA", kChaveNota, cabecalho);
        Politica("N", "I");
    }
    void Politica(const std::string& bloqueia, const std::string& prevalece) {
        ctx_->parametroPecas = Registro("PEC_PARAMETRO", {"EMPRESA", "REVENDA"},
                                        {{"EMPRESA", Value::Integer(1)},
                                         {"REVENDA", Value::Integer(-1)},
                                         {"BLOQ_ENT_S_ICMS_OU_ICMSRETIDO", T(bloqueia)},
                                         {"DIFERENCA_INFORMADO_CALCULADO", T(prevalece)}});
    }
    std::map<std::string, Value> Cabecalho(std::initializer_list<std::pair<const std::string, Value>> valores) {
        auto c = CabecalhoPadrao();
        for (const auto& [k, v] : valores) c[k] = v;
        return c;
    }
    ne::EstadoToleranciasIcms& E() { return ctx_->toleranciasIcms; }
    // The ICMS steps over the whole list.
    void TerceiraPassagem() {
        for (std::size_t i = 0; i < ctx_->lista.size(); ++i) ne::CalculaICMSItem(*ctx_, i);
    }

    std::unique_ptr<dms::client::Client> cliente_;
    std::unique_ptr<dms::transport::SessionScope> escopo_;
    dms::TdmGeralServer* geral_ = nullptr;
    Mensagens msgs_;
    bool erro_ = false;
    std::unique_ptr<ContextoNotaEntrada> ctx_;
};

const std::string kBloqueio100_03 =
    "mtWarning#$#A Diferença entre o valor informado [100,03] e o valor calculado [100,00] do campo [Valor do "
    "Desconto] é maior que o permitido.\r\n\r\nConsolidação não será executada!";
const std::string kBloqueio100_10 =
    "mtWarning#$#A Diferença entre o valor informado [100,10] e o valor calculado [100,00] do campo [Valor do "
    "Desconto] é maior que o permitido.\r\n\r\nConsolidação não será executada!";
std::string Aviso(const std::string& prevalece) {
    return "mtWarning#$#A Diferença entre o valor informado [100,10] e o valor calculado [100,00] do campo [Valor do "
           "Desconto] é maior que o permitido.\r\nSerá considerado o valor [" +
           prevalece +
           "], conforme parâmetro [Tratar diferenças de valores na entrada de peças pelo valor:] em Peças - "
           "Parâmetros, aba [Compras].";
}

// --- tolerances -------------------------------------------------------------------

TEST_F(ToleranciasIcmsTest, EachDifferenceWithinAndBeyondTheToleranceUnderEachPolicy) {
    struct Caso {
        const char* bloqueia;
        const char* prevalece;
        bool avisa;
        double informado;
        double movido;  // the difference moved onto the receiving item
        bool recusa;
        std::string mensagem;  // empty: none
    };
    const std::vector<Caso> casos{
        // Within 0.05: the informed value prevails silently.
        {"N", "I", true, 100.03, 0.03, false, ""},
        // The block flag refuses even a difference within the tolerance.
        {"S", "I", true, 100.03, 0, true, kBloqueio100_03},
        // Within the tolerance, the calculated value prevails: nothing moves.
        {"N", "C", true, 100.05, 0, false, ""},
        // Beyond it: the warning names the value that prevails.
        {"N", "C", true, 100.10, 0, false, Aviso("Calculado")},
        {"N", "I", true, 100.10, 0.10, false, Aviso("Informado")},
        // A row without a warning of its own moves silently...
        {"N", "I", false, 100.10, 0.10, false, ""},
        // ...but a blocked one still ends with the blocking text.
        {"S", "I", false, 100.10, 0, true, kBloqueio100_10},
        // No difference.
        {"S", "I", true, 100.00, 0, false, ""},
    };
    for (const Caso& k : casos) {
        Novo(CabecalhoPadrao());
        ctx_->toleraEntrada = 0.05;
        Politica(k.bloqueia, k.prevalece);
        double movido = -1;
        if (k.recusa) {
            EXPECT_THROW(ne::AjustaDiferenca(*ctx_, "Valor do Desconto", k.avisa, 100.00, k.informado), Recusa)
                << k.informado;
        } else {
            movido = ne::AjustaDiferenca(*ctx_, "Valor do Desconto", k.avisa, 100.00, k.informado);
            EXPECT_NEAR(movido, k.movido, 1e-9) << k.bloqueia << k.prevalece << k.informado;
        }
        EXPECT_EQ(erro_, k.recusa) << k.informado;
        if (k.mensagem.empty())
            EXPECT_TRUE(msgs_.textos.empty()) << k.bloqueia << k.prevalece << k.informado;
        else
            EXPECT_EQ(msgs_.textos, std::vector<std::string>{k.mensagem}) << k.bloqueia << k.prevalece << k.informado;
    }
}

TEST_F(ToleranciasIcmsTest, ItemSumsOfIBSAndCBSOnlyWarnAndKeepTheSum) {
    Novo(Cabecalho(
        {{"TOT_MERCADORIA", N(100)}, {"VAL_IBS", N(10)}, {"VAL_VNFTOT_REF_TRIB", N(100.04)}, {"VAL_CBS", N(0)}}));
    ctx_->toleraEntrada = 0.05;
    RItemLista it = ItemPadrao();
    it.ValIBS = 9;
    it.ValVItemRefTrib = 100;
    it.ValCBS = 3;  // the header has none: no comparison
    ctx_->lista = {it};
    ne::SegundaPassagem(*ctx_);
    EXPECT_EQ(msgs_.textos,
              std::vector<std::string>{"mtWarning#$#Existe Diferença entre o valor informado [10,00] e o valor somado "
                                       "[9,00] do campo [Valor do IBS]. Será considerado o valor da soma dos itens!"});
    EXPECT_FALSE(erro_);
    EXPECT_DOUBLE_EQ(ctx_->lista[0].ValIBS, 9);
    EXPECT_DOUBLE_EQ(E().somaIBSCBS[18], 9);  // VAL_IBS, the last of the nineteen
    EXPECT_DOUBLE_EQ(E().somaIBSCBS[3], 3);   // VAL_CBS
}

// --- header checks --------------------------------------------------------------

TEST_F(ToleranciasIcmsTest, HeaderTotalsAgainstTheItemSums) {
    struct Caso {
        bool ajusta;
        bool imprime;
        double total, soma;
        const char* calculaIpi;
        double ipi, somaIpi;
        double quantidades, somaQuantidades;
        std::string mensagem;  // empty: accepted
    };
    const std::string mercadorias =
        "mtError#$#Atenção! Total de Mercadorias Informado: [100,00].\r\nTotal de Mercadorias Calculado: "
        "[100,01].\r\nConsolidação não será executada!";
    const std::string ipi =
        "mtError#$#Atenção! Total de IPI Informado: [10,00].\r\nTotal de IPI Calculado: [10,02].\r\nConsolidação não "
        "será executada!";
    const std::string quantidades =
        "mtError#$#Foram informadas [5] quantidades e totalizadas [4]!\r\nConsolidação não será executada!";
    const std::vector<Caso> casos{
        {true, false, 100.00, 100.005, "N", 0, 0, 0, 0, ""},          // 0.005 passes
        {true, false, 100.00, 100.01, "N", 0, 0, 0, 0, mercadorias},  // 0.01 refuses whatever the tolerance
        {false, false, 100.00, 100.01, "N", 0, 0, 0, 0, ""},          // only in adjust mode
        {true, false, 100.00, 100.00, "S", 10.00, 10.02, 0, 0, ipi},
        {true, false, 100.00, 100.00, "N", 10.00, 10.02, 0, 0, ""},  // IPI not asked for
        {true, false, 100.00, 100.00, "N", 0, 0, 5, 4, quantidades},
        {true, false, 100.00, 100.00, "N", 0, 0, 5, 5.004, ""},     // equal at two decimals
        {true, false, 100.00, 100.00, "N", 0, 0, 0.01, 4, ""},      // a header without quantities
        {true, true, 100.00, 100.01, "S", 10.00, 10.02, 5, 4, ""},  // print mode takes the sums
    };
    for (const Caso& k : casos) {
        Novo(Cabecalho({{"TOT_MERCADORIA", N(k.total)},
                        {"TOT_IPI", N(k.ipi)},
                        {"CALCULAR_IPI", T(k.calculaIpi)},
                        {"TOT_QUANTIDADES", N(k.quantidades)},
                        {"VALDESCONTO", N(9)}}));
        ctx_->parametros.PAjustarDiferencas = k.ajusta;
        ctx_->parametros.ImprimeNota = k.imprime;
        ctx_->toleraEntrada = 1;
        E().somaMercadoria = k.soma;
        E().somaIPI = k.somaIpi;
        E().somaQuantidade = k.somaQuantidades;
        if (k.mensagem.empty()) {
            EXPECT_NO_THROW(ne::VerificaTotaisCabecalho(*ctx_))
                << k.soma << " " << k.somaIpi << " " << k.somaQuantidades;
            EXPECT_TRUE(msgs_.textos.empty());
        } else {
            EXPECT_THROW(ne::VerificaTotaisCabecalho(*ctx_), Recusa);
            EXPECT_EQ(msgs_.textos, std::vector<std::string>{k.mensagem});
            EXPECT_TRUE(erro_);
        }
        if (k.imprime) {
            EXPECT_DOUBLE_EQ(ctx_->nota.Valor("TOT_MERCADORIA"), 100.01);
            EXPECT_DOUBLE_EQ(ctx_->nota.Valor("TOT_IPI"), 10.02);
        }
    }
}

TEST_F(ToleranciasIcmsTest, AReturnedInvoiceTakesTheItemsDiscount) {
    for (auto [somaItens, esperado] : {std::pair{4.0, 4.0}, {0.0, 9.0}}) {
        Novo(Cabecalho({{"TOT_MERCADORIA", N(100)}, {"VALDESCONTO", N(9)}}));
        ctx_->parametros.Nota_Devolvida = true;
        E().somaDescontoDevolvido = somaItens;
        ne::VerificaTotaisCabecalho(*ctx_);
        EXPECT_DOUBLE_EQ(E().descontoNota, esperado);
    }
}

// --- apportionment ----------------------------------------------------------------

// Three items of 100.00 each; header: merchandise 300.00, discount 10.00,
// freight 10.00, freight paid by an individual 7.00 with ICMS 0.84,
// desonerated ICMS 3.10; the freight is spread by share and fully in the ICMS
// base; tolerance 0.05, the informed value prevails.
TEST_F(ToleranciasIcmsTest, SharesSpreadTheHeaderAndTheRemaindersGoToTheFirstLargestItem) {
    Novo(Cabecalho({{"TOT_MERCADORIA", N(300)},
                    {"VALDESCONTO", N(10)},
                    {"VAL_FRETE", N(10)},
                    {"VAL_FRETE_PF", N(7)},
                    {"VAL_ICMS_FRETE_PF", N(0.84)},
                    {"VAL_ICMS_COMO_DESCONTO", N(3.10)}}));
    ctx_->toleraEntrada = 0.05;
    ctx_->parametros.PAjustarDiferencas = true;
    ctx_->parametros.UsarEsteVlrFreteRateio = true;
    ctx_->pctBaseFrete = 100;
    for (int i = 0; i < 3; ++i) {
        RItemLista it = ItemPadrao();
        ne::RateioItemCarga(*ctx_, it);
        ctx_->lista.push_back(it);
    }
    // Share 100 / (300 - 10) = 0.344827...; freight paid by an individual
    // round0up(7 x share x 100) = 241 cents, its ICMS the whole part of
    // 0.84 x share x 100 = 28 cents.
    for (const RItemLista& it : ctx_->lista) {
        EXPECT_NEAR(it.Pct_Item, 100.0 / 290.0, 1e-12);
        EXPECT_DOUBLE_EQ(it.Vlr_FretePF, 241);
        EXPECT_DOUBLE_EQ(it.Vlr_ICMS_FretePF, 28);
    }
    E().somaMercadoria = 300;
    ne::VerificaTotaisCabecalho(*ctx_);
    ne::SegundaPassagem(*ctx_);
    EXPECT_TRUE(msgs_.textos.empty());
    EXPECT_FALSE(erro_);
    const auto& l = ctx_->lista;
    // Discount: round2up(10 x 100 / 300) = 3.33 each, 9.99 in all; the 0.01
    // within the tolerance goes to the first item with the largest discount.
    EXPECT_DOUBLE_EQ(l[0].Vlr_Desc, 334);
    EXPECT_DOUBLE_EQ(l[1].Vlr_Desc, 333);
    EXPECT_DOUBLE_EQ(l[2].Vlr_Desc, 333);
    EXPECT_DOUBLE_EQ(E().descontoNota, 10.00);
    // Desonerated: round2up(100 / 300 x 3.10) = 1.03 each, 3.09; the header
    // exceeds it by 0.01.
    EXPECT_DOUBLE_EQ(l[0].Vlr_ICMS_Desonerado, 1.04);
    EXPECT_DOUBLE_EQ(l[1].Vlr_ICMS_Desonerado, 1.03);
    // Freight: round0up(10 x share x 100) = 345 cents each, 1035 against 1000.
    EXPECT_DOUBLE_EQ(l[0].Vlr_Frete, 310);
    EXPECT_DOUBLE_EQ(l[1].Vlr_Frete, 345);
    EXPECT_DOUBLE_EQ(l[2].Vlr_Frete, 345);
    EXPECT_DOUBLE_EQ(l[1].Vlr_FSE, 345);  // 100% of the freight is ICMS base
    // Freight paid by an individual: 723 against 700; its ICMS 84 against 84.
    EXPECT_DOUBLE_EQ(l[0].Vlr_FretePF, 218);
    EXPECT_DOUBLE_EQ(l[1].Vlr_FretePF, 241);
    EXPECT_DOUBLE_EQ(l[0].Vlr_ICMS_FretePF, 28);
}

TEST_F(ToleranciasIcmsTest, ADiscountMoveThatLeavesTheItemNegativeRefuses) {
    // Discounts by percentage: 1% of 100.00 and 0.5% of 100.00 = 1.50
    // against a header of 0.40: -1.10 goes onto the 1.00 item.
    Novo(Cabecalho({{"TOT_MERCADORIA", N(200)}, {"VALDESCONTO", N(0.40)}}));
    ctx_->toleraEntrada = 0.05;
    ctx_->parametros.PAjustarDiferencas = true;
    ctx_->parametros.Tipo_Desconto = 1;
    Politica("N", "C");  // moved although the calculated value prevails
    RItemLista a = ItemPadrao(), b = ItemPadrao();
    a.PctDesc = 1;
    b.PctDesc = 0.5;
    ctx_->lista = {a, b};
    EXPECT_THROW(ne::SegundaPassagem(*ctx_), Recusa);
    EXPECT_TRUE(erro_);
    ASSERT_EQ(msgs_.textos.size(), 2u);
    EXPECT_NE(msgs_.textos[0].find("[0,40] e o valor calculado [1,50] do campo [Valor do Desconto]"),
              std::string::npos);
    EXPECT_EQ(msgs_.textos[1],
              "mtWarning#$#O Valor da diferença [-1,10] ajustado no campo [Valor do Desconto], deixou o mesmo "
              "negativo [-0,10].\r\nConsolidação não será executada!");
}

// --- ICMS of an item ----------------------------------------------------------------

TEST_F(ToleranciasIcmsTest, ItemICMSByCase) {
    struct Caso {
        const char* nome;
        std::function<void(ContextoNotaEntrada&, RItemLista&)> prepara;
        double icms;  // cents
        double base, diferido, isento, outros, reduzido;
    };
    auto cab = [](const char* coluna, const char* valor) {
        return [=](ContextoNotaEntrada& c, RItemLista&) { c.nota.Define(coluna, valor); };
    };
    const std::vector<Caso> casos{
        {"normal", [](ContextoNotaEntrada&, RItemLista&) {}, 1800, 100, 0, 0, 0, 0},
        // 18% of 100.00 + 10.00 IPI.
        {"IPI in the base",
         [&](ContextoNotaEntrada& c, RItemLista& it) {
             cab("SOMA_IPI_BASE_ICMS", "S")(c, it);
             it.Vlr_IPI = 10;
         },
         1980, 110, 0, 0, 0, 0},
        {"net of the discount", [](ContextoNotaEntrada&, RItemLista& it) { it.Vlr_Desc = 500; }, 1710, 95, 0, 0, 0, 0},
        // 58.33% base: round2(R2(0.18 x 58.33)) = 10.50; the 41.67 not taxed
        // goes where the reduced-base code sends it.
        {"reduced base, other",
         [](ContextoNotaEntrada& c, RItemLista& it) {
             it.BaseICMS = 58.33;
             c.bcRedIsenOut = "O";
         },
         1050, 58.33, 0, 0, 41.67, 0},
        {"reduced base, exempt",
         [](ContextoNotaEntrada& c, RItemLista& it) {
             it.BaseICMS = 58.33;
             c.bcRedIsenOut = "I";
         },
         1050, 58.33, 0, 41.67, 0, 0},
        // Header reduced base: the full base stays and the spared ICMS is
        // round2up(18.00 - 10.50).
        {"header reduced base",
         [](ContextoNotaEntrada& c, RItemLista& it) {
             it.BaseICMS = 58.33;
             c.baseCalculoReduzida = "S";
         },
         1050, 100, 0, 0, 0, 7.50},
        // Deferral of 33.33% of 18.00 = 6.00.
        {"deferral", [](ContextoNotaEntrada&, RItemLista& it) { it.AliqICMSDiferimento = 33.33; }, 1200, 100, 6.00, 0,
         0, 0},
        {"exempt on the net value",
         [](ContextoNotaEntrada&, RItemLista& it) {
             it.OperFiscal = 2;
             it.Tributado = false;
             it.Vlr_Desc = 1000;
         },
         0, 0, 0, 90, 0, 0},
        {"exempt on the gross value for the brand",
         [&](ContextoNotaEntrada& c, RItemLista& it) {
             cab("BASE_ICMS_RETIDO_BRUTO", "S")(c, it);
             c.geral.Aplicacao->SetMarca("RENA");
             it.OperFiscal = 2;
             it.Tributado = false;
             it.Vlr_Desc = 1000;
         },
         0, 0, 0, 100, 0, 0},
        {"other",
         [](ContextoNotaEntrada&, RItemLista& it) {
             it.OperFiscal = 3;
             it.Tributado = false;
             it.Vlr_Desc = 1000;
         },
         0, 0, 0, 0, 90, 0},
        {"Simples Nacional credit", [](ContextoNotaEntrada&, RItemLista& it) { it.Val_Credito_ICMS_Simples_Nac = 2; },
         0, 0, 0, 0, 0, 0},
        // ICMS still to collect: the net value is other; the ICMS kept from
        // the invoice's XML is held in cents like every computed one.
        {"retained ICMS to collect, XML values",
         [](ContextoNotaEntrada& c, RItemLista& it) {
             c.consideraICMSSTXml = true;
             c.parametros.EstPecas_ST = true;
             it.CalculaSTCargaTrib = true;
             it.TemICMSRetARecolher = true;
             it.Vlr_ICMS = 12.34;
         },
         1234, 0, 0, 0, 100, 0},
        // Computed but not printed: the ICMS moves to the other-ICMS fields.
        {"computed, not printed", [](ContextoNotaEntrada&, RItemLista& it) { it.CalculaICMSNaogravaNaNF = true; }, 0, 0,
         0, 0, 100, 0},
    };
    for (const Caso& k : casos) {
        Novo(CabecalhoPadrao());
        const std::string marca = geral_->Aplicacao->Marca();
        RItemLista it = ItemPadrao();
        k.prepara(*ctx_, it);
        ctx_->lista = {it};
        ne::CalculaICMSItem(*ctx_, 0);
        geral_->Aplicacao->SetMarca(marca);
        const RItemLista& r = ctx_->lista[0];
        EXPECT_DOUBLE_EQ(r.Vlr_ICMS, k.icms) << k.nome;
        EXPECT_DOUBLE_EQ(r.Vlr_Base_ICMS, k.base) << k.nome;
        EXPECT_DOUBLE_EQ(r.Vlr_ICMSDiferido, k.diferido) << k.nome;
        EXPECT_DOUBLE_EQ(r.Vlr_Isento, k.isento) << k.nome;
        EXPECT_DOUBLE_EQ(r.Vlr_Outros, k.outros) << k.nome;
        EXPECT_DOUBLE_EQ(r.Diferenca_ICMS_Reduzido, k.reduzido) << k.nome;
        // The sums follow the item (the ICMS as an amount).
        EXPECT_DOUBLE_EQ(E().somaICMS, k.icms / 100) << k.nome;
        EXPECT_DOUBLE_EQ(E().somaBaseICMS, k.base) << k.nome;
        EXPECT_DOUBLE_EQ(E().somaOutros, k.outros) << k.nome;
        EXPECT_DOUBLE_EQ(E().somaDiferencaReduzido, k.reduzido) << k.nome;
    }
}

TEST_F(ToleranciasIcmsTest, ComputedNotPrintedAndAnticipatedICMS) {
    RItemLista it = ItemPadrao();
    it.CalculaICMSNaogravaNaNF = true;
    ctx_->lista = {it};
    ne::CalculaICMSItem(*ctx_, 0);
    const RItemLista& r = ctx_->lista[0];
    EXPECT_DOUBLE_EQ(r.VlrBase_ICMS_Aux_Outros, 100);
    EXPECT_DOUBLE_EQ(r.Valor_ICMS_Aux_Outros, 18);
    EXPECT_DOUBLE_EQ(r.Aliq_ICMS_Aux_Outros, 18);
    EXPECT_DOUBLE_EQ(r.AliqICMS, 0);
    EXPECT_DOUBLE_EQ(E().somaValorOutrosICMS, 18);
    EXPECT_TRUE(E().calculaICMSNaoGrava);

    // Anticipated: base 100.00 + 10.00 freight = 110.00; cut: 18% = 19.80
    // less 12% = 13.20.
    Novo(CabecalhoPadrao());
    it = ItemPadrao();
    it.Calcula_icms_antecipado = "S";
    it.Aliq_icms_antecipado_nf_origem = 12;
    it.Aliq_icms_antecipado_interna = 18;
    it.ArredICMS = "N";
    it.Vlr_Frete = 1000;
    ctx_->lista = {it};
    ne::CalculaICMSItem(*ctx_, 0);
    EXPECT_DOUBLE_EQ(ctx_->lista[0].Base_icms_antecipado, 110);
    EXPECT_DOUBLE_EQ(ctx_->lista[0].Val_icms_antecipado, 6.60);
}

// Three items of 10.05 at 18%: 1.81 each (R2 of 1.809); the first two add
// 3.62. The last one takes the header's remainder when it is within 0.05 of
// its own value and the header exceeds the others.
TEST_F(ToleranciasIcmsTest, TheLastItemAbsorbsUpToFiveCentsOfTheHeaderICMS) {
    for (auto [cabecalho, ultimo] :
         {std::pair{5.40, 178.0}, {5.45, 183.0}, {5.30, 181.0}, {3.00, 181.0}, {0.0, 181.0}}) {
        Novo(Cabecalho({{"VAL_ICMS", N(cabecalho)}}));
        for (int i = 0; i < 3; ++i) {
            RItemLista it = ItemPadrao();
            it.Vlr_Total = 10.05;
            ctx_->lista.push_back(it);
        }
        TerceiraPassagem();
        EXPECT_DOUBLE_EQ(ctx_->lista[0].Vlr_ICMS, 181) << cabecalho;
        EXPECT_DOUBLE_EQ(ctx_->lista[1].Vlr_ICMS, 181) << cabecalho;
        EXPECT_DOUBLE_EQ(ctx_->lista[2].Vlr_ICMS, ultimo) << cabecalho;
        EXPECT_NEAR(E().somaICMS, 3.62 + ultimo / 100, 1e-9) << cabecalho;
    }
}

// --- accessories ------------------------------------------------------------------

// Freight 10.00 under the header's freight operation code 9101 (12%, the
// header's 18% is not used); insurance 10.00 under the substitution code
// 9102; packaging 5.00 under 9101 at the header's 12%.
TEST_F(ToleranciasIcmsTest, AnAccessoryUnderASubstitutionCodeAddsNoICMS) {
    Novo(Cabecalho({{"CFOP_ICMS_FRETE", Value::Integer(9101)},
                    {"ALIQ_ICMS_FRETE", N(18)},
                    {"ALIQ_ICMS_SEGURO", N(18)},
                    {"ALIQ_ICMS_EMBALAGEM", N(12)}}));
    ctx_->tributaSeguro = 9102;
    ctx_->tributaEmbalagem = 9101;
    RItemLista it = ItemPadrao();
    it.Vlr_Frete = 1000;
    it.Vlr_Seguro = 1000;
    it.Vlr_Embalagem = 500;
    ctx_->lista = {it};
    ne::CalculaICMSItem(*ctx_, 0);
    const RItemLista& r = ctx_->lista[0];
    EXPECT_DOUBLE_EQ(r.Vlr_ICMFreteSeg, 180);  // 1.20 + 0.60
    EXPECT_DOUBLE_EQ(r.Base_ICMS_FSE, 15);
    EXPECT_DOUBLE_EQ(E().icmsFrete, 120);
    EXPECT_DOUBLE_EQ(E().icmsSeguro, 0);
    EXPECT_DOUBLE_EQ(E().icmsEmbalagem, 60);
}

// Freight 10.00 following the item's code 9101 at the item's 18%: 1.80 on
// a base of 10.00, of which 33.33% deferred (0.60).
TEST_F(ToleranciasIcmsTest, AccessoriesFollowingTheItemsTaxCode) {
    Novo(Cabecalho({{"FRETE_USA_CODTRBUT_ITEM", T("S")}, {"VAL_FRETE", N(10)}}));
    RItemLista it = ItemPadrao();
    it.CodTributacao = 9101;
    it.AliqICMSDiferimento = 33.33;
    it.Vlr_Frete = 1000;
    ctx_->lista = {it};
    ne::CalculaICMSItem(*ctx_, 0);
    const RItemLista& r = ctx_->lista[0];
    EXPECT_DOUBLE_EQ(r.BaseICMSFSEE, 10);
    EXPECT_DOUBLE_EQ(r.ValICMSDiferidoFSEE, 0.60);
    EXPECT_DOUBLE_EQ(r.ValICMSFSEE, 1.20);
    EXPECT_DOUBLE_EQ(E().fseeICMS, 1.20);
    EXPECT_DOUBLE_EQ(E().fseeDiferido, 0.60);
    // The freight's own ICMS at the item's rate, in cents, with its
    // header-level sums.
    EXPECT_DOUBLE_EQ(r.Vlr_ICMFreteSeg, 180);
    EXPECT_DOUBLE_EQ(E().acessorio[0].icms, 1.80);
    EXPECT_DOUBLE_EQ(E().acessorio[0].base, 10);
    // No remainders against the header in this mode.
    ne::RestosICMSAcessorios(*ctx_);
    EXPECT_DOUBLE_EQ(ctx_->lista[0].Vlr_ICMFreteSeg, 180);
}

// A substituted part bought under an "other" code: its own-operation ICMS
// (12% of 100.00) is carried as other ICMS, and so is the ICMS of its
// packaging (12% of 5.00) whose code gave no base of its own.
TEST_F(ToleranciasIcmsTest, OwnOperationICMSIsCarriedAsOtherICMS) {
    Novo(Cabecalho({{"ALIQ_ICMS_EMBALAGEM", N(12)}}));
    ctx_->parametros.EstPecas_ST = true;
    ctx_->pctBaseEmbalagem = 100;
    RItemLista it = ItemPadrao();
    it.OperFiscal = 3;
    it.Tributado = false;
    it.ICMSRet_por_Subst = true;
    it.AliqICMS = 12;
    it.Vlr_Embalagem = 500;
    ctx_->lista = {it};
    ne::CalculaICMSItem(*ctx_, 0);
    const RItemLista& r = ctx_->lista[0];
    EXPECT_DOUBLE_EQ(r.Vlr_ICMS, 0);
    EXPECT_DOUBLE_EQ(r.Vlr_Base_ICMS, 0);
    EXPECT_DOUBLE_EQ(r.Aliq_ICMS_Aux_Outros, 12);
    EXPECT_DOUBLE_EQ(r.VlrBase_ICMS_Aux_Outros, 105);
    EXPECT_DOUBLE_EQ(r.Valor_ICMS_Aux_Outros, 12.60);
    EXPECT_DOUBLE_EQ(r.Vlr_Outros, 100);
    EXPECT_DOUBLE_EQ(E().somaBaseOutrosICMS, 105);
    EXPECT_DOUBLE_EQ(E().somaValorOutrosICMS, 12.60);
    EXPECT_DOUBLE_EQ(E().somaOutros, 100);
}

// Freight 10.00 at 7% (code 9107) over three items of 3.33, 3.33 and 3.34:
// 0.23 each, 0.69 against 0.70 on the header amount.
TEST_F(ToleranciasIcmsTest, AccessoryICMSRemaindersGoToTheItemWithTheLargestShare) {
    for (auto [icmsAcessorios, maior, nota] : {std::tuple{0.0, 24.0, 0.70}, {0.75, 29.0, 0.75}}) {
        Novo(Cabecalho(
            {{"CFOP_ICMS_FRETE", Value::Integer(9107)}, {"VAL_FRETE", N(10)}, {"VAL_ICMS_FRETE", N(icmsAcessorios)}}));
        for (auto [parte, frete] : {std::pair{0.333, 333.0}, {0.333, 333.0}, {0.334, 334.0}}) {
            RItemLista it = ItemPadrao();
            it.Pct_Item = parte;
            it.Vlr_Frete = frete;
            ctx_->lista.push_back(it);
            E().maiorItem.Considera(ctx_->lista.size() - 1, parte);
        }
        TerceiraPassagem();
        EXPECT_DOUBLE_EQ(E().icmsFrete, 69);
        ne::RestosICMSAcessorios(*ctx_);
        EXPECT_DOUBLE_EQ(ctx_->lista[0].Vlr_ICMFreteSeg, 23);
        EXPECT_DOUBLE_EQ(ctx_->lista[2].Vlr_ICMFreteSeg, maior) << icmsAcessorios;
        EXPECT_DOUBLE_EQ(E().icmsFrete, 70);
        EXPECT_DOUBLE_EQ(E().icmsAcessoriosNota, nota);
    }
}

// --- imported goods ------------------------------------------------------------------

TEST_F(ToleranciasIcmsTest, ImportedGoodsTakeTheirICMSInsideTheBase) {
    struct Caso {
        double pesoLiquido;
        double credito;
        double base, icms;  // icms in cents
    };
    const std::vector<Caso> casos{
        // g = 1000 + 100 IPI + 200 import tax + 50 customs share + 30 siscomex
        // + 20 AFRMM + 10 COFINS surcharge share + 21.00 PIS + 96.50 COFINS
        // = 1527.50; base R2(1527.50 / 0.82) = 1862.80; 18% = 335.30.
        {0, 0, 1862.80, 33530},
        // With a net weight the item's own amounts: 1000 + 100 + 21.00 + 96.50
        // + 30 + 40 + 20 + 8 = 1315.50; 1604.27; 288.77.
        {5, 0, 1604.27, 28877},
        {0, 2, 0, 0},
    };
    for (const Caso& k : casos) {
        Novo(Cabecalho({{"NOTA_PRODUTO_IMPORTADO", T("S")},
                        {"TOT_MERCADORIA", N(1000)},
                        {"VAL_DESP_ADUANEIRA", N(50)},
                        {"VAL_PESO_LIQUIDO", N(k.pesoLiquido)},
                        {"VAL_MAJORACAO_COFINS", N(10)}}));
        RItemLista it = ItemPadrao();
        it.Vlr_Total = 1000;
        it.Vlr_IPI = 100;
        it.Imposto_importacao = 200;
        it.Val_txsiscomex = 30;
        it.Val_afrmm = 20;
        it.Val_desp_aduaneira = 40;
        it.Val_majoracao_cofins = 8;
        it.Vlr_PIS = 2100;
        it.Vlr_COFINS = 9650;
        it.Val_Credito_ICMS_Simples_Nac = k.credito;
        ctx_->lista = {it};
        ne::CalculaICMSItem(*ctx_, 0);
        EXPECT_DOUBLE_EQ(ctx_->lista[0].Vlr_ICMS, 0);  // nothing before the import step
        ne::CalculaICMSImportado(*ctx_, 0);
        EXPECT_DOUBLE_EQ(ctx_->lista[0].Vlr_Base_ICMS, k.base) << k.pesoLiquido;
        EXPECT_DOUBLE_EQ(ctx_->lista[0].Vlr_ICMS, k.icms) << k.pesoLiquido;
        EXPECT_DOUBLE_EQ(E().somaBaseICMS, k.base);
        EXPECT_DOUBLE_EQ(E().somaICMS, k.icms / 100);
    }
}

// --- reconciliation of the ICMS totals ------------------------------------------------

TEST_F(ToleranciasIcmsTest, ICMSTotalsMoveOntoTheirLargestItems) {
    auto prepara = [&](bool ajusta) {
        Novo(Cabecalho({{"DIFERENCA_ICMS_REDUZIDO", N(7.50)}}));
        ctx_->toleraEntrada = 0.05;
        ctx_->parametros.PAjustarDiferencas = ajusta;
        RItemLista a = ItemPadrao(), b = ItemPadrao();
        a.Vlr_ICMS = 1000;
        a.Vlr_Base_ICMS = 80;
        a.Diferenca_ICMS_Reduzido = 4.49;
        b.Vlr_ICMS = 2000;
        b.Vlr_Base_ICMS = 120;
        b.Diferenca_ICMS_Reduzido = 3.00;
        ctx_->lista = {a, b};
        E().maiorICMS.Considera(0, 1000);
        E().maiorICMS.Considera(1, 2000);
        E().maiorDiferencaReduzido.Considera(0, 4.49);
        E().maiorDiferencaReduzido.Considera(1, 3.00);
        E().somaICMS = 30;
        E().somaBaseICMS = 200;
        E().somaFSE = 1000;  // 10.00 of accessory base
        E().somaDiferencaReduzido = 7.49;
        ctx_->valorICMSXml = 30.04;
        ctx_->baseICMSXml = 209.98;
    };
    prepara(true);
    ne::ReconciliaICMS(*ctx_);
    EXPECT_TRUE(msgs_.textos.empty());
    EXPECT_DOUBLE_EQ(ctx_->lista[0].Diferenca_ICMS_Reduzido, 4.50);
    EXPECT_DOUBLE_EQ(ctx_->lista[1].Vlr_ICMS, 2004);
    EXPECT_DOUBLE_EQ(ctx_->lista[1].Vlr_Base_ICMS, 119.98);
    EXPECT_DOUBLE_EQ(ctx_->lista[0].Vlr_ICMS, 1000);
    EXPECT_NEAR(E().somaICMS, 30.04, 1e-9);
    EXPECT_NEAR(E().somaBaseICMS, 199.98, 1e-9);

    // Outside adjust mode only the reduced difference is reconciled.
    prepara(false);
    ne::ReconciliaICMS(*ctx_);
    EXPECT_DOUBLE_EQ(ctx_->lista[0].Diferenca_ICMS_Reduzido, 4.50);
    EXPECT_DOUBLE_EQ(ctx_->lista[1].Vlr_ICMS, 2000);

    // Blocked.
    prepara(true);
    Politica("S", "I");
    EXPECT_THROW(ne::ReconciliaICMS(*ctx_), Recusa);
    EXPECT_TRUE(erro_);
    ASSERT_EQ(msgs_.textos.size(), 1u);
    EXPECT_NE(msgs_.textos[0].find("do campo [Diferença ICMS Reduzido] é maior que o permitido.\r\n\r\n"),
              std::string::npos);
}

// --- rate difference ------------------------------------------------------------------

// State TO: 12% for national goods from another state, 4% for imported
// ones; the branch's internal rate 18%, branch in SP: 6% (14%) of each
// item's value net of discount.
TEST_F(ToleranciasIcmsTest, RateDifferencePerItemAndOnTheHeader) {
    struct Caso {
        const char* diferencial;
        const char* importada;
        double aliquota, primeiro, segundo, cabecalho;
    };
    const std::vector<Caso> casos{
        {"S", "N", 12, 6.00, 2.40, 8.40},
        {"S", "S", 4, 14.00, 5.60, 19.60},
        {"N", "N", 0, 0, 0, 1.23},
    };
    for (const Caso& k : casos) {
        Novo(Cabecalho({{"DIFERENCIAL_ICMS", T(k.diferencial)},
                        {"UF_CLIENTE", T("TO")},
                        {"NOTA_PRODUTO_IMPORTADO", T(k.importada)},
                        {"DIFERENCA_ICMS_REDUZIDO", N(1.23)}}));
        ctx_->parametros.AliqICMSDiferRev = 18;
        for (auto [valor, desconto] : {std::pair{100.0, 0.0}, {50.0, 10.0}}) {
            std::map<std::string, Value> linha{{"EMPRESA", Value::Integer(1)},
                                               {"REVENDA", Value::Integer(1)},
                                               {"NUMERO_NOTA_FISCAL", Value::Integer(-1)},
                                               {"SERIE_NOTA_FISCAL", T("X")},
                                               {"TIPO_TRANSACAO", T("X")},
                                               {"CONTADOR", Value::Integer(-1)},
                                               {"ORDEM", Value::Integer(static_cast<int>(ctx_->itens.size()) + 1)},
                                               {"VAL_TOTAL_NOTA_ITEM", N(valor)},
                                               {"VAL_DESCONTO", N(desconto)},
                                               {"VAL_FRETE", N(0)},
                                               {"VAL_SEGURO", N(0)},
                                               {"VAL_EMBALAGEM", N(0)},
                                               {"VAL_ENCARGOS_FINANCEIROS", N(0)},
                                               {"VAL_ICMS_RETIDO", N(0)},
                                               {"ALIQUOTA_DIFERENCA_ICMS", N(0)},
                                               {"DIFERENCA_ICMS_REDUZIDO", N(0)}};
            auto chave = kChaveNota;
            chave.push_back("ORDEM");
            ctx_->itens.push_back(Registro("FAT_MOVIMENTO_ITEM", chave, linha));
        }
        ne::DiferencaAliquota(*ctx_);
        EXPECT_DOUBLE_EQ(ctx_->itens[0].Valor("ALIQUOTA_DIFERENCA_ICMS"), k.aliquota) << k.importada;
        EXPECT_DOUBLE_EQ(ctx_->itens[0].Valor("DIFERENCA_ICMS_REDUZIDO"), k.primeiro) << k.importada;
        EXPECT_DOUBLE_EQ(ctx_->itens[1].Valor("DIFERENCA_ICMS_REDUZIDO"), k.segundo) << k.importada;
        EXPECT_DOUBLE_EQ(ctx_->nota.Valor("DIFERENCA_ICMS_REDUZIDO"), k.cabecalho) << k.diferencial;
    }
}

}  // namespace
