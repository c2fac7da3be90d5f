// Retained ICMS of part lines sold by the SP branch 1 (ICMS-ST base taken by
// the value-added margin, mode "V"), against hand-computed figures: a line
// inside the state, one to another state with ICMS-ST and FCP-ST, the same
// with a negative quantity, a final consumer in a DIFAL state, and the lines
// that carry no retained ICMS (no state registration, a natural person the
// operation does not charge, an unknown part, a tax code without
// substitution, the in-state rule of the session).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "pacote_teste.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kOficina = "TdmOficinaServer";

// Branch 1 (SP): interstate rate 12 %, the ICMS-ST in the PIS/COFINS/CSLL
// base, ST base by margin. Transaction O31 goes out on 5401 inside the state
// (ST 18 %, added to the invoice, FCP 1 %) and 6401 to another state (own
// ICMS 12 %, ST 20 %, added also for natural persons; FCP-ST 1.999 % in RJ
// and 2 % in AP). Transaction O32 goes out on 5402 (ST computed but not
// added; FCP-ST 2 % in SP) and 6402 (not added for natural persons; FCP-ST
// 2 % in AP). Tax code 6122 substitutes on a full base. Parts 61221 (margin
// 40 %), 61222 (margin 25 %) and 61223 (no margin). Customers: 61221 a
// registered SP company, 61222 a registered RJ company, 61223 a natural
// person in AP (a DIFAL state whose FCP composes the base) with indicator 2,
// 61224 an SP company without state registration; each the invoice customer
// of the attendance of the same number, 61223's a final consumer.
const std::vector<std::string> kFixture{
    "update GER_REVENDA set ICMS_INTERESTADUAL = 12, BASE_PCC_TPROD_ICMSST = 'S' where EMPRESA = 1 and REVENDA = 1",
    "update PEC_PARAMETRO set PARA_BASE_ICMS_RETIDO = 'V', CATEGORIA_PECAS_ST = null where EMPRESA = 1 and REVENDA = 1",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, CFOP_ESTADUAL, "
    "CFOP_INTERESTADUAL, TIPO) values (1, 'O31', 'Venda de peças da oficina com ST', 'S', 5401, 6401, 'S')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, CFOP_ESTADUAL, "
    "CFOP_INTERESTADUAL, TIPO) values (1, 'O32', 'Venda de peças da oficina, ST à parte', 'S', 5402, 6402, 'S')",
    "insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, ALIQUOTA_ICMS, ICMS_RETIDO, "
    "SOMA_ICMS_RETIDO_NOTA, SOMA_ICMS_RETIDO_NOTA_DE, SOMA_ICMS_RETIDO_NOTA_PF, CALC_ICMS_RETIDO_SEM_SOMARNF, "
    "CALCULAR_ICMS_ST_BRUTO, PCT_FECOP) values (1, 1, 5401, 18, 18, 'S', 'N', 'N', 'N', 'N', 1)",
    "insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, ALIQUOTA_ICMS, ICMS_RETIDO, "
    "SOMA_ICMS_RETIDO_NOTA, SOMA_ICMS_RETIDO_NOTA_DE, SOMA_ICMS_RETIDO_NOTA_PF, CALC_ICMS_RETIDO_SEM_SOMARNF, "
    "CALCULAR_ICMS_ST_BRUTO, PCT_FECOP) values (1, 1, 6401, 12, 20, 'S', 'N', 'S', 'N', 'N', 0)",
    "insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, ALIQUOTA_ICMS, ICMS_RETIDO, "
    "SOMA_ICMS_RETIDO_NOTA, SOMA_ICMS_RETIDO_NOTA_DE, SOMA_ICMS_RETIDO_NOTA_PF, CALC_ICMS_RETIDO_SEM_SOMARNF, "
    "CALCULAR_ICMS_ST_BRUTO, PCT_FECOP) values (1, 1, 5402, 18, 18, 'N', 'N', 'N', 'S', 'N', 0)",
    "insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, ALIQUOTA_ICMS, ICMS_RETIDO, "
    "SOMA_ICMS_RETIDO_NOTA, SOMA_ICMS_RETIDO_NOTA_DE, SOMA_ICMS_RETIDO_NOTA_PF, CALC_ICMS_RETIDO_SEM_SOMARNF, "
    "CALCULAR_ICMS_ST_BRUTO, PCT_FECOP) values (1, 1, 6402, 12, 20, 'S', 'N', 'N', 'N', 'N', 0)",
    "insert into FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_FCP_ST) values (1, 1, 6401, 'RJ', 1.999)",
    "insert into FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_FCP_ST) values (1, 1, 6401, 'AP', 2)",
    "insert into FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_FCP_ST) values (1, 1, 5402, 'SP', 2)",
    "insert into FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_FCP_ST) values (1, 1, 6402, 'AP', 2)",
    "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, CODIGO_CST, SUBSTITUICAO, BASE_ICM) values (1, "
    "6122, '10', 'S', 100)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, POSICAO_FISCAL, CODIGO_TRIBUTACAO_S, "
    "PRECO_PUBLICO_ATUAL) values (1, 61221, 'ST-61221', '87089990', 6122, 60)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, POSICAO_FISCAL, CODIGO_TRIBUTACAO_S, "
    "PRECO_PUBLICO_ATUAL) values (1, 61222, 'ST-61222', '87089990', 6122, 45)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, POSICAO_FISCAL, CODIGO_TRIBUTACAO_S, "
    "PRECO_PUBLICO_ATUAL) values (1, 61223, 'ST-61223', '87089990', 6122, 100)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, PCT_MARGEM_LUCRO) values (1, 1, 61221, 40)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, PCT_MARGEM_LUCRO) values (1, 1, 61222, 25)",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, UF_ENTREGA, INDICADOR_IE) values (61221, 'Paulista "
    "Autopeças Ltda', 'J', 'N', 'SP', '1')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, UF_ENTREGA, INDICADOR_IE) values (61222, 'Carioca "
    "Motores Ltda', 'J', 'N', 'RJ', '1')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, UF_ENTREGA, INDICADOR_IE) values (61223, 'Ana "
    "Amapaense', 'F', 'N', 'AP', '2')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, UF_ENTREGA, INDICADOR_IE) values (61224, 'Oficina Sem "
    "Inscrição Ltda', 'J', 'N', 'SP', '2')",
    "insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC, INSCRICAO_ESTADUAL) values (61221, 11222333000181, "
    "'110042490114')",
    "insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC, INSCRICAO_ESTADUAL) values (61222, 44555666000199, '86000001')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CLIENTE_EMISSAO_NF) values (1, 1, 61221, 61221)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CLIENTE_EMISSAO_NF) values (1, 1, 61222, 61222)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CLIENTE_EMISSAO_NF) values (1, 1, 61223, 61223)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CLIENTE_EMISSAO_NF) values (1, 1, 61224, 61224)",
    "insert into FAT_DADO_ADICIONAL (EMPRESA, REVENDA, CONTATO, CONSUMIDOR_FINAL) values (1, 1, 61223, 'S')",
};

// One part line as the client sends it.
struct Linha {
    int item;
    int contato;
    const char* qtde;
    double unitario;
    double desconto;
    const char* transacao;
    int clienteEmissaoNF;
    int indicadorPresenca;
    int codigoTributacao;
    int indTot;
    const char* consumidorFinal;
    const char* calcSemSomarEntrada = "";
};

// The answer and the var results.
struct Resultado {
    double icmsRetido;
    double base;
    std::string soma;
    std::string calcSemSomar;
    double valFCP;
    double pctFCP;
    double baseFCPST;
    double aliqFCPST;
    double vlrFCPST;
};

// The var results go in as these values: the ones a line leaves alone come
// back unchanged.
constexpr double kBaseEntrada = 9;
constexpr double kValFCPEntrada = 3.33;
constexpr double kPctFCPEntrada = 7;
constexpr double kFCPSTEntrada = 5;

class ICMSRetidoTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // A session of company 1, branch 1 in SP, with the in-state rule off.
    static std::unique_ptr<Client> Oficina() {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})},
                          {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        ComAplicacao(*c, [](dms::TAplicacao& a) {
            a.SetUFRevenda("SP");
            a.SetCalcula_ICMRet_Venda_DE("N");
            a.SetBitributacao(false);
            a.SetCodigo_do_Cliente(0);
        });
        return c;
    }
    static TdmOficinaServer* Modulo(Client& c) {
        return dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c.SessionId(), kOficina);
    }
    template <class Fn>
    static void ComAplicacao(Client& c, Fn fn) {
        TdmOficinaServer* m = Modulo(c);
        ASSERT_NE(m, nullptr);
        InSession(c.SessionId(), [&] { fn(*m->Aplicacao); });
    }
    static Resultado Calcula(Client& c, const Linha& l) {
        const auto r = c.Call(kOficina, "CalculaICMSRetido",
                              {l.item,
                               l.contato,
                               l.qtde,
                               l.desconto,
                               l.unitario,
                               0.0,  // freight
                               0.0,  // insurance
                               0.0,  // packing
                               0.0,  // charges
                               0.0,  // IPI
                               l.transacao,
                               kBaseEntrada,
                               "S",
                               l.calcSemSomarEntrada,
                               kValFCPEntrada,
                               kPctFCPEntrada,
                               kFCPSTEntrada,
                               kFCPSTEntrada,
                               kFCPSTEntrada,
                               l.clienteEmissaoNF,
                               "N",
                               l.indicadorPresenca,
                               l.codigoTributacao,
                               l.indTot,
                               0.0,
                               l.consumidorFinal});
        return {r.result.get<double>(),          r.params[11].get<double>(),      r.params[12].get<std::string>(),
                r.params[13].get<std::string>(), r.params[14].get<double>(),      r.params[15].get<double>(),
                r.params[16].get<double>(),      r.params[17].get<double>(),      r.params[18].get<double>()};
    }
    static void Confere(const Resultado& obtido, const Resultado& esperado) {
        // Cents apart is a different figure: the comparison is exact to far
        // below a cent.
        constexpr double kTol = 1e-9;
        EXPECT_NEAR(obtido.icmsRetido, esperado.icmsRetido, kTol) << "ICMS retido";
        EXPECT_NEAR(obtido.base, esperado.base, kTol) << "BaseICMSRetido";
        EXPECT_EQ(obtido.soma, esperado.soma) << "SomaICMSRetido";
        EXPECT_EQ(obtido.calcSemSomar, esperado.calcSemSomar) << "CalcICMSRetidoSemSomarNF";
        EXPECT_NEAR(obtido.valFCP, esperado.valFCP, kTol) << "PValFCP";
        EXPECT_NEAR(obtido.pctFCP, esperado.pctFCP, kTol) << "PPctFCP";
        EXPECT_NEAR(obtido.baseFCPST, esperado.baseFCPST, kTol) << "pBaseFCPST";
        EXPECT_NEAR(obtido.aliqFCPST, esperado.aliqFCPST, kTol) << "pAliqFCPST";
        EXPECT_NEAR(obtido.vlrFCPST, esperado.vlrFCPST, kTol) << "pVlrFCPST";
    }
};

// Inside the state: 2 x 55.00 less 10.00 = 100.00; ST base 100.00 x 1.40 =
// 140.00; ST 140.00 x 18 % = 25.20 less own ICMS 100.00 x 18 % = 18.00 gives
// 7.20; FCP 1 % of 140.00 = 1.40. The attendance's invoice customer is used.
const Linha kDentroDoEstado{61221, 61221, "2", 55, 10, "O31", 0, 0, 0, 1, ""};
// To RJ: 2 x 40.00 = 80.00; base 80.00 x 1.25 = 100.00; ST 100.00 x 20 % =
// 20.00 less 80.00 x 12 % = 9.60 gives 10.40; FCP-ST 1.999 % of 100.00 is
// 1.999: cut to 1.99 (the engine's FCP rounds it to 2.00).
const Linha kOutroEstado{61222, 61222, "2", 40, 0, "O31", 61222, 0, 0, 1, ""};
// A final consumer in AP, not in person: 100.00 less own ICMS 12.00 over
// 1 - (20 % + FCP 2 %) = 112.82; ST 112.82 x 20 % = 22.56 less 12.00 gives
// 10.56; FCP 2 % of 112.82 = 2.2564: 2.26 rounded by the engine, 2.25 cut.
const Linha kConsumidorDIFAL{61223, 61223, "1", 100, 0, "O31", 61223, 2, 0, 1, "S"};

TEST_F(ICMSRetidoTest, PartLinesAgainstHandComputedFigures) {
    struct Caso {
        const char* nome;
        Linha linha;
        Resultado esperado;
    };
    Linha negativa = kOutroEstado;
    negativa.qtde = "-2";
    Linha stSemSomar = kDentroDoEstado;  // 5402: computed, not added; FCP 2 % of 140.00 = 2.80
    stSemSomar.transacao = "O32";
    stSemSomar.clienteEmissaoNF = 61221;
    Linha pessoaFisicaSemPF = kConsumidorDIFAL;  // 6402 does not charge natural persons
    pessoaFisicaSemPF.transacao = "O32";
    Linha semInscricao = kDentroDoEstado;
    semInscricao.contato = 61224;
    Linha semInscricaoCalcS = semInscricao;
    semInscricaoCalcS.calcSemSomarEntrada = "S";
    Linha itemDesconhecido = kDentroDoEstado;
    itemDesconhecido.item = 99999;
    Linha codigoDoCliente = kDentroDoEstado;  // tax code 140 of the client: no substitution
    codigoDoCliente.indTot = 0;
    codigoDoCliente.codigoTributacao = 140;

    const double n = kValFCPEntrada;
    const std::vector<Caso> casos{
        {"inside the state", kDentroDoEstado, {7.20, 140.00, "S", "N", 1.40, 1, 0, 0, 0}},
        {"another state with FCP-ST", kOutroEstado, {10.40, 100.00, "S", "N", 2.00, 0, 100.00, 1.999, 1.99}},
        {"negative quantity", negativa, {10.40, 100.00, "S", "N", 2.00, 0, 100.00, 1.999, 1.99}},
        {"final consumer in a DIFAL state", kConsumidorDIFAL, {10.56, 112.82, "S", "N", 2.26, 0, 112.82, 2, 2.25}},
        {"computed without adding it", stSemSomar, {7.20, 140.00, "N", "S", 2.80, 0, 0, 2, 0}},
        {"natural person not charged", pessoaFisicaSemPF, {0, 0, "N", "N", n, 0, 0, 2, 0}},
        {"no state registration", semInscricao, {0, 0, "N", "N", n, kPctFCPEntrada, 0, 0, 0}},
        {"no state registration keeps the flag", semInscricaoCalcS, {0, 0, "N", "S", n, kPctFCPEntrada, 0, 0, 0}},
        {"unknown part", itemDesconhecido, {0, 0, "N", "N", n, kPctFCPEntrada, 0, 0, 0}},
        {"client's tax code without substitution", codigoDoCliente, {0, 0, "N", "N", n, 1, 0, 0, 0}},
    };
    auto c = Oficina();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Confere(Calcula(*c, caso.linha), caso.esperado);
    }
}

TEST_F(ICMSRetidoTest, TheInStateRuleLeavesALineInsideTheStateWithoutRetainedICMS) {
    auto c = Oficina();
    ComAplicacao(*c, [](dms::TAplicacao& a) { a.SetCalcula_ICMRet_Venda_DE("S"); });
    Confere(Calcula(*c, kDentroDoEstado), {0, 0, "N", "N", kValFCPEntrada, kPctFCPEntrada, 0, 0, 0});
    // Another state is not concerned.
    Confere(Calcula(*c, kOutroEstado), {10.40, 100.00, "S", "N", 2.00, 0, 100.00, 1.999, 1.99});
}

TEST_F(ICMSRetidoTest, TheModuleKeepsTheSwitchesOfTheLastLine) {
    auto c = Oficina();
    TdmOficinaServer* m = Modulo(*c);
    ASSERT_NE(m, nullptr);
    Calcula(*c, kConsumidorDIFAL);
    InSession(c->SessionId(), [&] {
        EXPECT_TRUE(m->dPvICMSSTPelaDIFAL);
        EXPECT_TRUE(m->bPvSomaICMSST_BasePCC);
        EXPECT_EQ(m->sPvEh_Orgao_Publico, "");
    });
    Calcula(*c, kDentroDoEstado);
    InSession(c->SessionId(), [&] {
        EXPECT_FALSE(m->dPvICMSSTPelaDIFAL);
        EXPECT_TRUE(m->bPvSomaICMSST_BasePCC);
        EXPECT_EQ(m->sPvEh_Orgao_Publico, "N");
    });
}

}  // namespace
