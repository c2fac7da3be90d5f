// The tax look-ups over the wire: CST codes, the PIS/COFINS CST rule of
// entries, PIS/COFINS by NCM, IPI framing, ICMS-ST margins, income tax,
// presence indicator, total indicator, prices, used-vehicle cost and the
// origin of an invoice (demo rows of schema/firebird/demo/modules/funcoes_gerais_tributos.sql).
#include <string>
#include <vector>

#include "sessao.h"

namespace tributos_teste {
namespace {

TEST_F(TributosSuite, CSTDeIPIEPisCofins) {
    auto c = Sessao();
    struct CasoIPI {
        const char* pessoa;
        const char* comValor;
        const char* posicao;
        const char* comBase;
        const char* esperado;
    };
    for (const auto& k : std::vector<CasoIPI>{
             {"O", "S", "8708.80.00", "S", "50"},  // no row for "O": the individual's
             {"F", "S", "", "S", "50"},            // empty fiscal position counts as 0
             {"J", "S", "87088000", "S", "52"},
             {"J", "S", "84133000", "S", ""},    // outside the company's range
             {"J", "N", "84133000", "N", "03"},  // one character gets its leading zero
         }) {
        EXPECT_EQ(Chama(*c, "RetornaCSTIPI", {"1", "1", "P31", "5102", k.pessoa, k.comValor, k.posicao, k.comBase})
                      .get<std::string>(),
                  k.esperado)
            << k.pessoa << " " << k.posicao;
    }
    EXPECT_EQ(Chama(*c, "RetornaCSTIPI", {"1", "1", "P31", "6102", "F", "S", "1", "S"}).get<std::string>(), "");
    EXPECT_EQ(Chama(*c, "RetornaCSTIPI", {"x", "1", "P31", "5102", "F", "S", "1", "S"}).get<std::string>(), "");

    struct CasoPC {
        const char* pessoa;
        const char* posicao;
        const char* cst;
        const char* natCred;
        const char* natRec;
    };
    for (const auto& k : std::vector<CasoPC>{
             {"J", "84133000", "01", "13", "999"},  // stored as "1"
             {"O", "87083090", "04", "", "101"},    // the individual's row
             {"J", "87083090", "", "", ""},
         }) {
        auto r = c->Call(kFuncoes, "RetornaCSTPisCofins",
                         {"1", "1", "P31", "5102", k.pessoa, "S", k.posicao, "lixo", "S", "lixo"});
        EXPECT_EQ(r.result.get<std::string>(), k.cst) << k.pessoa << " " << k.posicao;
        EXPECT_EQ(r.params[7].get<std::string>(), k.natCred) << k.pessoa << " " << k.posicao;
        EXPECT_EQ(r.params[9].get<std::string>(), k.natRec) << k.pessoa << " " << k.posicao;
    }
}

TEST_F(TributosSuite, CSTPisCofinsDeEntradaPorRegra) {
    auto c = Sessao();
    struct Caso {
        double base;
        const char* cfop;
        const char* subtipo;
        const char* pessoa;
        const char* esperado;
    };
    const std::vector<Caso> casos{
        {100, "1102", "N", "J", "50"},                                 // company, CFOP in L2
        {100, "5102", "N", "J", "70"},                                 // company, CFOP in neither list
        {100, "1102", "D", "F", "50"},                                 // individual, L2 only, subtype D
        {100, "1102", "N", "F", "98"},                                 // individual, L2 only, other subtype
        {100, "2351", "N", "F", "60"},                                 // individual, in both lists
        {100, "1360", "D", "F", "60"}, {100, "1303", "N", "F", "98"},  // L2 only
        {100, "1303", "D", "F", "50"}, {100, "5102", "D", "F", "73"},  // individual, in neither list
        {0, "1102", "D", "J", "73"},                                   // no base
        {0, "2351", "N", "F", "73"},   {100, "abc", "N", "J", "70"},
    };
    for (const auto& k : casos)
        EXPECT_EQ(Chama(*c, "RetornaCSTPisCofinsPorRegra", {k.base, k.cfop, k.subtipo, k.pessoa}).get<std::string>(),
                  k.esperado)
            << k.base << " " << k.cfop << " " << k.subtipo << " " << k.pessoa;
}

TEST_F(TributosSuite, BasePisCofinsPorNCM) {
    auto c = Sessao();
    auto chama = [&](int cliente, const std::string& transacao, const std::string& foraMunicipio,
                     const std::string& ncm, int indicador) {
        return Params(*c, "RetornaBasePisCofinsRefNCM",
                      {1, 1, "SP", transacao, cliente, 160, "P", foraMunicipio, ncm, indicador, -1, -1, 5, 6});
    };
    auto confere = [](const Json& p, double basePis, double baseCofins, double pis, double cofins, const char* caso) {
        EXPECT_DOUBLE_EQ(p[10].get<double>(), basePis) << caso;
        EXPECT_DOUBLE_EQ(p[11].get<double>(), baseCofins) << caso;
        EXPECT_DOUBLE_EQ(p[12].get<double>(), pis) << caso;
        EXPECT_DOUBLE_EQ(p[13].get<double>(), cofins) << caso;
    };
    confere(chama(204, "P31", "", "8708.30.90", 3), 80, 90, 2.1, 9.65, "delivery state SP");
    confere(chama(204, "P31", "", "", 3), 0, 0, 5, 6, "no NCM: bases cleared, rates kept");
    confere(chama(201, "P31", "", "87083090", 3), 0, 0, 5, 6, "billing state AP has no row");
    confere(chama(201, "P31", "SP", "87083090", 3), 80, 90, 2.1, 9.65, "state outside the municipality");
    confere(chama(999999, "P31", "", "87083090", 3), 0, 0, 5, 6, "no customer");
    // With the sharing surcharge an in-person sale is taxed in the branch's state...
    Dml(*c, "update GER_REVENDA set USAR_PER_ACRESCIMO_PARTILHA = 'S' where EMPRESA = 1 and REVENDA = 1");
    confere(chama(201, "P31", "", "87083090", 1), 80, 90, 2.1, 9.65, "in person, sharing");
    confere(chama(201, "P31", "", "87083090", 3), 0, 0, 5, 6, "not in person, sharing");
    // ...but not an entry with indicator 0.
    confere(chama(201, "E31", "", "87083090", 0), 0, 0, 5, 6, "entry, sharing");
    Dml(*c, "update GER_REVENDA set USAR_PER_ACRESCIMO_PARTILHA = NULL where EMPRESA = 1 and REVENDA = 1");
    confere(chama(201, "P31", "", "87083090", 1), 0, 0, 5, 6, "in person, no sharing");
}

TEST_F(TributosSuite, EnquadramentoIPIPorClienteOuTodos) {
    auto c = Sessao();
    EXPECT_TRUE(Chama(*c, "EnquadramentoIPI", {1, 1, "P31", 140, 555}).get<bool>());  // every customer
    EXPECT_TRUE(Chama(*c, "EnquadramentoIPI", {1, 1, "P31", 120, 201}).get<bool>());
    EXPECT_FALSE(Chama(*c, "EnquadramentoIPI", {1, 1, "P31", 120, 202}).get<bool>());
    EXPECT_FALSE(Chama(*c, "EnquadramentoIPI", {1, 1, "P31", 170, 201}).get<bool>());
}

TEST_F(TributosSuite, MargemDeLucroPorCodigoNCMETabela) {
    auto c = Sessao();
    struct Caso {
        int cliente;
        const char* ncm;
        const char* original;
        double esperado;
    };
    const std::vector<Caso> casos{
        {204, "", "S", 40},            // by tax code
        {204, "87083090", "S", 50},    // the NCM margin replaces it
        {204, "87083090", "N", 60},    // a parallel part takes the parallel margin
        {204, "85111000", "S", 35},    // no NCM row: the NCM tax table
        {204, "99999999", "S", 40},    // neither
        {201, "", "S", 40},            // billed in AP but delivered in SP: the delivery state counts
        {999999, "85111000", "S", 0},  // no customer: no state, no table row
    };
    for (const auto& k : casos) {
        EXPECT_DOUBLE_EQ(
            Chama(*c, "BuscaPercMargemLucro", {1, 1, k.cliente, 160, "P31", "MG", k.ncm, k.original}).get<double>(),
            k.esperado)
            << k.cliente << " " << k.ncm << " " << k.original;
    }
    // A customer without a delivery state takes the state passed: 209 in SP has no category row (0).
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaPercMargemLucro", {1, 1, 209, 160, "P31", "SP", "85111000", "S"}).get<double>(),
                     35);
}

TEST_F(TributosSuite, AliquotaDeIR) {
    auto c = Sessao();
    struct Caso {
        int cliente;
        const char* tipo;
        double esperado;
    };
    const std::vector<Caso> casos{
        {208, "P", 1.2},        // withholds at its own part rate
        {208, "Veiculo", 2.5},  // first letter
        {208, "S", 1.5},        // its service rate is 0: the branch's rate
        {206, "S", 4.8},        // public body of another state: the government rate
        {207, "S", 1.5},        // public body in the branch's state: the common rate
        {204, "P", 0.5},        // not withholding: the branch's parts rate
        {204, "", 0.5},        {999999, "S", 1.5},
    };
    for (const auto& k : casos)
        EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaIR", {k.cliente, k.tipo}).get<double>(), k.esperado)
            << k.cliente << " " << k.tipo;
}

TEST_F(TributosSuite, IndicadoresEPrecos) {
    auto c = Sessao();
    Json p = Params(*c, "RetornaIndicadorPresencaConsumidorFinal", {1, 1, 9201, "P", -1, true});
    EXPECT_EQ(p[4].get<int>(), 3);
    EXPECT_FALSE(p[5].get<bool>());
    p = Params(*c, "RetornaIndicadorPresencaConsumidorFinal", {1, 1, 9201, "O", -1, false});
    EXPECT_EQ(p[4].get<int>(), 0);
    EXPECT_TRUE(p[5].get<bool>());

    EXPECT_EQ(Chama(*c, "RetornaIndTotCFOP", {1, 1, 5949}).get<int>(), 0);
    EXPECT_EQ(Chama(*c, "RetornaIndTotCFOP", {1, 1, 5102}).get<int>(), 1);  // null
    EXPECT_EQ(Chama(*c, "RetornaIndTotCFOP", {1, 1, 1234}).get<int>(), 1);  // no row

    struct Preco {
        const char* valorizacao;
        bool markup;
        int item;
        double esperado;
    };
    for (const auto& k : std::vector<Preco>{{"G", false, 201, 300.00},
                                            {"M", true, 201, 210.00},
                                            {"R", false, 201, 210.00},
                                            {"P", true, 201, 385.00},
                                            {"P", false, 201, 350.00},
                                            {"", true, 202, 180.00},  // markup price 0
                                            {"G", false, 999999, 0}})
        EXPECT_DOUBLE_EQ(Chama(*c, "RetornaPrecoPublico", {k.valorizacao, k.markup, k.item}).get<double>(), k.esperado)
            << k.valorizacao << " " << k.item;

    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorCompraVeicUsado", {"1", "U00301"}).get<double>(), 48500.00);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorCompraVeicUsado", {"1", "U00302"}).get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorCompraVeicUsado", {"1", "x"}).get<double>(), 0.0);

    // A used vehicle with a prefixed stock code, bought through invoice 7301.
    Dml(*c, "insert into VEI_VEICULO (EMPRESA, VEICULO, EMPRESA_NFENTRADA, REVENDA_NFENTRADA, NUMERO_NOTA_NFENTRADA, "
            "SERIE_NOTA_NFENTRADA, TIPO_TRANSACAO_NFENTRADA, CONTADOR_NFENTRADA) values (1, 'U07301', 1, 1, 7301, "
            "'1', 'E31', 0)");
    Dml(*c, "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO, VAL_CUSTO) values (1, 1, 7301, '1', 'E31', 0, 1, 'U07301', "
            "37250.00)");
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorCompraVeicUsado", {"1", "U07301"}).get<double>(), 37250.00);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaValorCompraVeicUsado", {"1", "7301"}).get<double>(), 0.0);
}

TEST_F(TributosSuite, OrigemDaNota) {
    auto c = Sessao();
    // Contacts of each origin and invoices 8001..8009 (series '1', 'P31', counter 1).
    const std::vector<std::pair<int, const char*>> contatos{{9301, "E"}, {9302, "O"}, {9303, "V"}, {9304, "X"}};
    for (const auto& [contato, origem] : contatos)
        Dml(*c, "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, ORIGEM) values (1, 1, " + std::to_string(contato) +
                    ", '" + origem + "')");
    auto nota = [&](int numero, const std::string& contato, const std::string& processo = "NULL") {
        Dml(*c,
            "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, CONTATO, PROCESSO_CUMMINS) values (1, 1, " +
                std::to_string(numero) + ", '1', 'P31', 1, " + contato + ", " + processo + ")");
    };
    auto linha = [&](const std::string& tabela, int numero, const std::string& extra = "ORDEM",
                     const std::string& valor = "1") {
        Dml(*c, "insert into " + tabela +
                    " (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
                    "CONTADOR, " +
                    extra + ") values (1, 1, " + std::to_string(numero) + ", '1', 'P31', 1, " + valor + ")");
    };
    nota(8001, "9301");
    linha("FAT_MOVIMENTO_ITEM", 8001);  // E with items
    nota(8002, "9301");
    linha("FAT_MOVIMENTO_VEICULO", 8002);  // E with vehicles
    nota(8003, "9301");                    // E alone
    nota(8004, "9302");
    linha("FAT_MOVIMENTO_SERVICO", 8004);  // O with services
    nota(8005, "9302");                    // O alone
    nota(8006, "9303");                    // V
    nota(8007, "9304");                    // unknown origin
    nota(8008, "NULL");                    // no contact
    nota(8009, "9301");
    linha("FAT_MOVIMENTO_DESC_LIVRE", 8009, "TIPO", "'D'");  // free discount
    nota(8010, "9302", "'C'");
    linha("FAT_MOVIMENTO_ITEM", 8010);  // Cummins order
    nota(8011, "9302");
    linha("FAT_MOVIMENTO_ITEM", 8011);  // buy-back
    auto recompra = [&](const std::string& tabela, int numero) {
        Dml(*c, "insert into " + tabela +
                    " (EMPRESA, REVENDA, NUMERO_NOTA_SAIDA, SERIE_NOTA_SAIDA, "
                    "TIPO_TRANSACAO_SAIDA, CONTADOR_SAIDA) values (1, 1, " +
                    std::to_string(numero) + ", '1', 'P31', 1)");
    };
    recompra("CUM_CUMPAS_PEDIDO_ITENS", 8010);
    recompra("CUM_PARTNET", 8011);
    recompra("MBB_RECOMPRA", 8011);

    auto origem = [](Client& s, int numero) {
        return Chama(s, "BuscaOrigem", {1, 1, numero, 1, "1", "P31"}).get<std::string>();
    };
    struct Caso {
        int numero;
        const char* esperado;
    };
    for (const auto& k : std::vector<Caso>{{8001, "P"},
                                           {8002, "V"},
                                           {8003, "E"},
                                           {8004, "S"},
                                           {8005, "O"},
                                           {8006, "V"},
                                           {8007, "P"},
                                           {8008, "P"},
                                           {8009, "L"},
                                           {8010, "O"},
                                           {8011, "O"},
                                           {8999, "P"}})
        EXPECT_EQ(origem(*c, k.numero), k.esperado) << k.numero;

    EXPECT_TRUE(Chama(*c, "VerificaSeNotaCumpas", {"1", "1", "8010"}).get<bool>());
    EXPECT_FALSE(Chama(*c, "VerificaSeNotaCumpas", {"1", "1", "8011"}).get<bool>());
    EXPECT_FALSE(Chama(*c, "VerificaSeNotaCumpas", {"1", "1", "abc"}).get<bool>());

    // By brand: Cummins looks in its orders for a Cummins invoice, else in PartNet; MBB and GM in their buy-backs.
    auto cumi = Sessao("SP", "CUMI");
    EXPECT_EQ(origem(*cumi, 8010), "A");
    EXPECT_EQ(origem(*cumi, 8011), "A");
    EXPECT_EQ(origem(*cumi, 8001), "P");
    auto mbb = Sessao("SP", "MBB");
    EXPECT_EQ(origem(*mbb, 8011), "A");
    EXPECT_EQ(origem(*mbb, 8010), "O");
    auto gm = Sessao("SP", "GM");
    EXPECT_EQ(origem(*gm, 8011), "O");
}

}  // namespace
}  // namespace tributos_teste
