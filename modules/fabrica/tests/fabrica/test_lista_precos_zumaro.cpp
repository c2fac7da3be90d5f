// The automaker's price-list import over the wire: the file as bytes and a
// scripted callback, for branch 1 (the parts registry, its history and kits)
// and branch 2 (the branch's own price tables), checked against values
// worked out by hand from the record layout.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "fabrica_teste.h"
#include "kdt/base64.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;
using namespace dms::fabrica::teste;

// One record of the list, each field at its position.
struct Registro {
    std::string codigo;
    std::string descricao = "PECA ZUMARO";
    std::string unidade = "PC";
    std::string ipi = "050";
    std::string ncm = "8421310000";
    std::string alternativo = "00005000";
    std::string publico = "00010000";
    std::string origem = "0";
    std::string garantia = "00008000";
    std::string flag = "NO ";
    std::string tipo = "P";  // "": the line ends at position 121
};

std::string Ajusta(const std::string& s, std::size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

std::string Linha(const Registro& r) {
    std::string l = "A;" + Ajusta(r.codigo, 17) + " " + Ajusta(r.descricao, 30) + " " + Ajusta(r.unidade, 2) + " " +
                    Ajusta(r.ipi, 3) + " " + Ajusta(r.ncm, 10) + " " + Ajusta(r.alternativo, 8) + " " +
                    Ajusta(r.publico, 8) + std::string(19, ' ') + Ajusta(r.origem, 1) + " " + Ajusta(r.garantia, 8) +
                    " " + Ajusta(r.flag, 3) + "  ";
    EXPECT_EQ(l.size(), 121u);
    return r.tipo.empty() ? l : l + r.tipo;
}

std::string Arquivo(const std::vector<Registro>& registros, const std::string& cabecalho = "") {
    std::string a = cabecalho.empty() ? "" : cabecalho + "\r\n";
    for (const Registro& r : registros) a += Linha(r) + "\r\n";
    return a;
}

struct Opcoes {
    std::string marca = "MIT";
    std::string grupo = "30";
    double fator = 1.25;
    bool descricao = true;
    bool ncm = true;
};

class ListaPrecosZumaroTest : public FabricaSuite {
protected:
    // Runs the import; the callback values go to `mensagens`.
    static void Importa(Client& c, const std::string& conteudo, const Opcoes& o = {},
                        std::vector<Json>* mensagens = nullptr) {
        c.Call(kZumaro, "ImportarListaPrecosZumaro",
               {Json{{"$bytes", kdt::Base64Encode(conteudo)}}, o.marca, o.grupo, "GDP", "GDA", "3", "4", "5", "6", "7",
                "8", o.fator, o.descricao, o.ncm, Json{{"$callback", "cbPfMensagem"}}},
               [&](const std::string&, const Json& valor) {
                   if (mensagens) mensagens->push_back(valor);
                   return Json(false);
               });
    }
    static std::string Item(Client& c, const std::string& codigo, const std::string& coluna) {
        return Txt(c, fmt::format("select {} from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE_PUB = '{}'",
                                  coluna, codigo));
    }
    static double ItemNum(Client& c, const std::string& codigo, const std::string& coluna) {
        return Num(c, fmt::format("select {} from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE_PUB = '{}'",
                                  coluna, codigo));
    }
    static std::string Copia(const std::string& dn) {
        std::ifstream f(
            std::filesystem::path(dms::TAplicacao::HomeFolder()) / ("ImportarListaPrecosZumaro_" + dn + ".txt"),
            std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(ListaPrecosZumaroTest, BranchOneCreatesRepricesAndRelatesItsItems) {
    auto c = Sessao(1);
    // The error log holds only what this import leaves.
    ASSERT_TRUE(RunDml(*c, "delete from GER_LOG_ERRO"));
    Registro novo{.codigo = "ZU 123 456"};
    Registro parcial{.codigo = "ZU12", .descricao = "", .ncm = "", .flag = "yes ", .tipo = ""};
    Registro conhecido{.codigo = "ZU501", .descricao = "FILTRO NOVO", .ncm = "", .publico = "00020000"};
    Registro semFlag{.codigo = "ZU502", .publico = "00030000", .flag = "XX "};
    Registro duplo1{.codigo = "ZUDUP1", .publico = "00010000"};
    Registro duplo2{.codigo = "ZUDUP1", .publico = "00020000"};
    const std::string conteudo =
        Arquivo({novo, parcial, conhecido, semFlag, duplo1, duplo2}, "LISTA DE PRECOS ZUMARO 12/2026");
    Importa(*c, conteudo);

    // A new part: price 100 x 1.25, the raw price as index, the code laid
    // into the group's mask "LL-999999".
    EXPECT_EQ(ItemNum(*c, "ZU123456", "PRECO_PUBLICO_ATUAL"), 125);
    EXPECT_EQ(ItemNum(*c, "ZU123456", "PRECO_A_VISTA"), 125);
    EXPECT_EQ(ItemNum(*c, "ZU123456", "INDICE_DE_PRECO"), 100);
    EXPECT_EQ(ItemNum(*c, "ZU123456", "PRECO_ALTERNATIVO"), 50);
    EXPECT_EQ(ItemNum(*c, "ZU123456", "PRECO_GARANTIA"), 80);
    EXPECT_EQ(ItemNum(*c, "ZU123456", "ALIQUOTA_IPI"), 5);
    EXPECT_EQ(ItemNum(*c, "ZU123456", "BASE_PIS"), 100);
    EXPECT_EQ(Item(*c, "ZU123456", "ITEM_EDICAO"), "ZU-123456");
    EXPECT_EQ(Item(*c, "ZU123456", "CODIGO_INVERTIDO"), "654321UZ");
    EXPECT_EQ(Item(*c, "ZU123456", "POSICAO_FISCAL"), "8421310000");
    EXPECT_EQ(Item(*c, "ZU123456", "GRUPO_DESCONTO"), "GDP");
    EXPECT_EQ(Item(*c, "ZU123456", "CODIGO_TRIBUTACAO_E"), "3");
    EXPECT_EQ(Item(*c, "ZU123456", "CATEGORIA"), "7");
    EXPECT_EQ(Item(*c, "ZU123456", "FRANCHISE"), "A");
    EXPECT_EQ(Item(*c, "ZU123456", "ITEM_DE_FABRICA"), "S");

    // A short line is an accessory; blank description and NCM; "yes" exempts.
    EXPECT_EQ(Item(*c, "ZU12", "DES_ITEM_ESTOQUE"), "DESCRIÇÃO NÃO CADASTRADA");
    EXPECT_EQ(
        Int(*c, "select count(*) from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE_PUB = 'ZU12' and POSICAO_FISCAL is null"), 1);
    EXPECT_EQ(Item(*c, "ZU12", "GRUPO_DESCONTO"), "GDA");
    EXPECT_EQ(Item(*c, "ZU12", "CODIGO_TRIBUTACAO_S"), "6");
    EXPECT_EQ(ItemNum(*c, "ZU12", "BASE_PIS"), 0);
    EXPECT_EQ(ItemNum(*c, "ZU12", "BASE_COFINS"), 0);
    EXPECT_EQ(Item(*c, "ZU12", "ITEM_EDICAO"), "ZU-12");
    EXPECT_EQ(Item(*c, "ZU12", "CODIGO_INVERTIDO"), "21UZ");

    // A known item: its history with the price before, the new prices, the
    // list's description and the empty NCM text.
    EXPECT_EQ(Num(*c,
                  "select PRECO_PUBLICO from PEC_PRECO_HISTORICO where EMPRESA = 1 and ITEM_ESTOQUE = 9501 and "
                  "DTA_PRECO = '2026-12-16'"),
              40);
    EXPECT_EQ(ItemNum(*c, "ZU501", "PRECO_PUBLICO_ANTER"), 40);
    EXPECT_EQ(ItemNum(*c, "ZU501", "PRECO_PUBLICO_ATUAL"), 250);
    EXPECT_EQ(Item(*c, "ZU501", "DES_ITEM_ESTOQUE"), "FILTRO NOVO");
    EXPECT_EQ(Int(*c, "select count(*) from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE = 9501 and POSICAO_FISCAL = ''"), 1);
    // Only the kit of kind "R" takes the price.
    EXPECT_EQ(Num(*c, "select VAL_UNITARIO from PEC_PECAS_KIT where KIT = 9501 and ITEM_ESTOQUE = 9501"), 250);
    EXPECT_EQ(Num(*c, "select VAL_UNITARIO from PEC_PECAS_KIT where KIT = 9502 and ITEM_ESTOQUE = 9501"), 40);

    // A record flagged "XX" works on its own code.
    EXPECT_EQ(ItemNum(*c, "ZU502", "PRECO_PUBLICO_ATUAL"), 375);
    EXPECT_EQ(ItemNum(*c, "ZU502", "PRECO_PUBLICO_ANTER"), 150);

    // A code met twice: inserted once, then updated with the history of the
    // first price.
    EXPECT_EQ(Int(*c, "select count(*) from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE_PUB = 'ZUDUP1'"), 1);
    EXPECT_EQ(ItemNum(*c, "ZUDUP1", "PRECO_PUBLICO_ATUAL"), 250);
    EXPECT_EQ(ItemNum(*c, "ZUDUP1", "PRECO_PUBLICO_ANTER"), 125);
    EXPECT_EQ(Num(*c,
                  "select H.PRECO_PUBLICO from PEC_PRECO_HISTORICO H join PEC_ITEM_ESTOQUE I on I.EMPRESA = "
                  "H.EMPRESA and I.ITEM_ESTOQUE = H.ITEM_ESTOQUE where I.ITEM_ESTOQUE_PUB = 'ZUDUP1'"),
              125);

    // Every item of the company has its relation row; the saved copy is the
    // upload.
    EXPECT_EQ(Int(*c,
                  "select count(*) from PEC_ITEM_ESTOQUE I where I.EMPRESA = 1 and not exists (select 1 from "
                  "PEC_ITEM_RELACAO R where R.EMPRESA = 1 and R.ITEM_PUBLICO = I.ITEM_ESTOQUE and "
                  "R.ITEM_ESTOQUE = I.ITEM_ESTOQUE)"),
              0);
    EXPECT_EQ(Copia("12345"), conteudo);
    // The database refused no statement: the error log is empty.
    EXPECT_EQ(Txt(*c, "select first 1 EMESSAGE || ' :: ' || SQL from GER_LOG_ERRO order by DTA_ERRO desc"), "");
}

TEST_F(ListaPrecosZumaroTest, AGroupWithoutMaskKeepsTheCodeAsEditedAndInverted) {
    auto c = Sessao(1);
    Importa(*c, Arquivo({{.codigo = "ZU-77.1"}}), {.marca = "1", .grupo = "10"});
    EXPECT_EQ(Item(*c, "ZU-77.1", "ITEM_EDICAO"), "ZU-77.1");
    EXPECT_EQ(Item(*c, "ZU-77.1", "CODIGO_INVERTIDO"), "ZU-77.1");
    // A code that fills the whole mask keeps the whole edit text.
    Importa(*c, Arquivo({{.codigo = "AB123456"}}));
    EXPECT_EQ(Item(*c, "AB123456", "ITEM_EDICAO"), "AB-123456");
    EXPECT_EQ(Item(*c, "AB123456", "CODIGO_INVERTIDO"), "654321BA");
}

TEST_F(ListaPrecosZumaroTest, BranchTwoFillsItsOwnTablesAndReusesThem) {
    auto c = Sessao(2);
    const double conhecido = ItemNum(*c, "ZU501", "PRECO_PUBLICO_ATUAL");
    std::vector<Json> mensagens;
    Importa(*c, Arquivo({{.codigo = "ZUB2N1"}, {.codigo = "ZU501", .publico = "00020000", .garantia = "00015000"}}), {},
            &mensagens);
    ASSERT_GE(mensagens.size(), 2u);
    EXPECT_EQ(mensagens[0], "Buscando itens já cadastrados.");
    EXPECT_EQ(mensagens[1], "Buscando preços já cadastrados.");

    const int publico = Int(*c, "select PRECO_PUBLICO_ATUAL from PEC_PARAMETRO where EMPRESA = 1 and REVENDA = 2");
    const int garantia = Int(*c, "select PRECO_GARANTIA from PEC_PARAMETRO where EMPRESA = 1 and REVENDA = 2");
    EXPECT_EQ(Txt(*c, fmt::format("select DESCRICAO from PEC_TABELA_PRECO where EMPRESA = 1 and TABELA = {}", publico)),
              "PRECO_PUBLICO_1.2");
    EXPECT_EQ(
        Txt(*c, fmt::format("select DESCRICAO from PEC_TABELA_PRECO where EMPRESA = 1 and TABELA = {}", garantia)),
        "PRECO_GARANTIA_1.2");
    EXPECT_EQ(garantia, publico + 1);
    const auto preco = [&](int tabela, const std::string& codigo) {
        return Num(*c,
                   fmt::format("select T.PRECO from PEC_TABELA_PRECO_ITEM T join PEC_ITEM_ESTOQUE I on I.EMPRESA = "
                               "T.EMPRESA and I.ITEM_ESTOQUE = T.ITEM_ESTOQUE where T.EMPRESA = 1 and T.TABELA = {} "
                               "and I.ITEM_ESTOQUE_PUB = '{}'",
                               tabela, codigo));
    };
    // The list's prices as they are: no factor.
    EXPECT_EQ(preco(publico, "ZUB2N1"), 100);
    EXPECT_EQ(preco(garantia, "ZUB2N1"), 80);
    EXPECT_EQ(preco(publico, "ZU501"), 200);
    EXPECT_EQ(preco(garantia, "ZU501"), 150);
    // The new item exists with the factor's price; the known one is untouched.
    EXPECT_EQ(ItemNum(*c, "ZUB2N1", "PRECO_PUBLICO_ATUAL"), 125);
    EXPECT_EQ(ItemNum(*c, "ZU501", "PRECO_PUBLICO_ATUAL"), conhecido);

    // A second import reuses the tables and updates their prices.
    Importa(*c, Arquivo({{.codigo = "ZU501", .publico = "00030000"}}));
    EXPECT_EQ(Int(*c, "select count(*) from PEC_TABELA_PRECO where DESCRICAO like 'PRECO_%_1.2'"), 2);
    EXPECT_EQ(preco(publico, "ZU501"), 300);
    EXPECT_EQ(Copia("12346"), Arquivo({{.codigo = "ZU501", .publico = "00030000"}}));
}

TEST_F(ListaPrecosZumaroTest, ALongListReportsItsProgressAndCountsRefusedStatements) {
    auto c = Sessao(2);
    std::vector<Registro> registros;
    for (int i = 1; i <= 250; ++i) registros.push_back({.codigo = fmt::format("ZUL{:04}", i)});
    const std::string tabelaPublica =
        "select count(*) from PEC_TABELA_PRECO_ITEM T join PEC_PARAMETRO P on P.EMPRESA = T.EMPRESA and "
        "P.REVENDA = 2 and P.PRECO_PUBLICO_ATUAL = T.TABELA";
    const std::string tabelaGarantia =
        "select count(*) from PEC_TABELA_PRECO_ITEM T join PEC_PARAMETRO P on P.EMPRESA = T.EMPRESA and "
        "P.REVENDA = 2 and P.PRECO_GARANTIA = T.TABELA";
    // The branch's tables may hold the rows of other imports already.
    const int publicosAntes = Int(*c, tabelaPublica);
    const int garantiasAntes = Int(*c, tabelaGarantia);
    std::vector<Json> mensagens;
    Importa(*c, Arquivo(registros), {}, &mensagens);

    const auto cem = std::find(mensagens.begin(), mensagens.end(), Json("Processando registro 100/250"));
    ASSERT_NE(cem, mensagens.end());
    ASSERT_NE(cem + 1, mensagens.end());
    EXPECT_EQ(*(cem + 1), 100);
    EXPECT_NE(std::find(mensagens.begin(), mensagens.end(), Json(200)), mensagens.end());
    EXPECT_EQ(Int(*c, tabelaPublica), publicosAntes + 250);
    EXPECT_EQ(Int(*c, tabelaGarantia), garantiasAntes + 250);
    for (const Json& m : mensagens)
        if (m.is_string()) EXPECT_EQ(m.get<std::string>().find("recusado"), std::string::npos) << m;

    // A new code met twice: its second table rows are refused by the
    // database, the import goes on and its last text counts them.
    mensagens.clear();
    Importa(*c, Arquivo({{.codigo = "ZULDUP"}, {.codigo = "ZULDUP"}, {.codigo = "ZULFIM"}}), {}, &mensagens);
    EXPECT_EQ(Int(*c, tabelaPublica), publicosAntes + 252);
    ASSERT_FALSE(mensagens.empty());
    const std::string ultima = mensagens.back().get<std::string>();
    EXPECT_NE(ultima.find("2 comando(s) recusado(s)"), std::string::npos) << ultima;
    EXPECT_GE(Int(*c, "select count(*) from GER_LOG_ERRO where SQL like 'insert into PEC_TABELA_PRECO_ITEM%'"), 2);
}

// A price that is no number stops the import with the conversion error;
// what the records before it wrote stays (batches of one on this database).
TEST_F(ListaPrecosZumaroTest, APriceThatIsNoNumberStopsTheImportKeepingWhatWasWritten) {
    auto c = Sessao(1);
    EXPECT_THROW(
        Importa(*c, Arquivo({{.codigo = "ZUOK1"}, {.codigo = "ZUERR1", .publico = "12AB5678"}, {.codigo = "ZUOK2"}})),
        ServerError);
    EXPECT_EQ(ItemNum(*c, "ZUOK1", "PRECO_PUBLICO_ATUAL"), 125);
    EXPECT_EQ(Int(*c, "select count(*) from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE_PUB in ('ZUERR1', 'ZUOK2')"), 0);

    // An empty list keeps an empty copy and changes no item.
    const int itens = Int(*c, "select count(*) from PEC_ITEM_ESTOQUE where EMPRESA = 1");
    Importa(*c, "");
    EXPECT_EQ(Copia("12345"), "");
    EXPECT_EQ(Int(*c, "select count(*) from PEC_ITEM_ESTOQUE where EMPRESA = 1"), itens);
}

TEST_F(ListaPrecosZumaroTest, ADealerNumberThatIsNoPlainNameStopsBeforeAnythingIsWritten) {
    auto c = Sessao(2);
    const std::string dealer = Txt(*c, "select NUMERO_DN from ZUM_PARAMETRO where EMPRESA = 1 and REVENDA = 2");
    const std::string tabelas = "select count(*) from PEC_TABELA_PRECO where DESCRICAO like 'PRECO_%_1.2'";
    const int tabelasAntes = Int(*c, tabelas);
    ASSERT_TRUE(RunDml(*c, "update ZUM_PARAMETRO set NUMERO_DN = '../x' where EMPRESA = 1 and REVENDA = 2"));
    // The branch's own dealer number again at the end, for the other tests.
    struct Restaura {
        Client& c;
        std::string dealer;
        ~Restaura() {
            EXPECT_TRUE(RunDml(c, "update ZUM_PARAMETRO set NUMERO_DN = '" + dealer +
                                      "' where EMPRESA = 1 and REVENDA = 2"));
        }
    } restaura{*c, dealer};
    try {
        Importa(*c, Arquivo({{.codigo = "ZUBAD1"}}));
        FAIL() << "accepted";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("número do dealer"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Int(*c, tabelas), tabelasAntes);
    EXPECT_EQ(Int(*c, "select count(*) from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE_PUB = 'ZUBAD1'"), 0);
}

TEST_F(ListaPrecosZumaroTest, TwoClientsImportingForOneDealerNumberKeepTheirOwnPrices) {
    const auto importa = [](const std::string& prefixo, const std::string& preco) {
        auto c = Sessao(1);
        std::vector<Registro> registros;
        for (int i = 1; i <= 60; ++i)
            registros.push_back({.codigo = fmt::format("{}{:03}", prefixo, i), .publico = preco});
        Importa(*c, Arquivo(registros));
        return Int(*c, fmt::format("select count(*) from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE_PUB starting with '{}' "
                                   "and PRECO_PUBLICO_ATUAL = {}",
                                   prefixo, std::stod(preco) / 100 * 1.25));
    };
    auto a = std::async(std::launch::async, importa, "ZUCA", "00010000");
    auto b = std::async(std::launch::async, importa, "ZUCB", "00020000");
    EXPECT_EQ(a.get(), 60);
    EXPECT_EQ(b.get(), 60);
}

}  // namespace
