// The distributor's price-list imports as the inventory client runs them:
// the server in this process on a loopback port, a fresh embedded demo
// database for the suite, the client's file sent as a stream, progress
// through the callback, the parts, prices, history, alternatives, the load
// record and the day's import log checked in the database and on disk.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../src/pricelist/importa_padrao.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"
#include "kdt/base64.h"
#include "kdt/dates.h"
#include "linha_lista.h"

namespace {

using dms::client::Client;
using dms::testing::CamposLinha;
using dms::testing::MontaLinha;
using Json = nlohmann::json;

// Import calls and the session in `Sessao` share this name: `Session` is opened with it, and
// `Importa` sends both brands' calls to it.
constexpr const char* kInventario = "TdmInventarioServer";
// Goes last in the argument array of an import. A single pair of strings in double braces makes a
// JSON object, not an array, so the server receives one object with the key "$callback".
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// The options of a call, as the inventory screen sends them.
struct Opcoes {
    // `Importa` passes these by position, so the field order here does not matter to the server.
    // The defaults form a complete Mitsubishi call; a test changes just the field it is about.
    // Texts of "S" and "N" are the switches.
    bool interativo = true;
    std::string similar = "S", descricao = "S", pisCofins = "S", coefIcms = "N", coefGarantia = "S";
    std::string marca = "MIT", unidade = "PC", grupoDesconto = "A";
    // Multipliers, not percentages. A list price of 200.00 with `icms` 1.25 gives a public price
    // of 250.00, and `garantia` 1.1 on that gives a warranty price of 275.00.
    double icms = 1.25, garantia = 1.1;
    int grupo = 30, categoria = 1, tribE = 1, tribS = 1, ncm = 0;
};

// Both multipliers are neutral here, so public prices equal list prices unless a test changes
// `icms`. The warranty switch is off, and a test about the warranty coefficient has to turn it
// back on.
Opcoes Suzuki() {
    Opcoes o;
    o.marca = "SUZ";
    o.grupo = 40;
    o.icms = 1;
    o.garantia = 1;
    o.coefGarantia = "N";
    return o;
}

// Each element becomes one physical line ended by CR LF, the last one too. An empty element
// therefore yields a blank line, which still counts in the line numbers of the import log.
std::string Arquivo(const std::vector<std::string>& linhas) {
    std::string t;
    for (const auto& l : linhas) t += l + "\r\n";
    return t;
}

// Prices are ten digits with two implied decimals: "0000012345" is 123.45, and the default
// alternative price is 100.00. The IPI "1000" is 10.00 %, and the date is 15 March 2024. Callers
// overwrite single fields afterwards to build their special cases.
CamposLinha Peca(const std::string& codigo, const std::string& lista, const std::string& alternativo = "0000010000") {
    CamposLinha c;
    c.codigo = codigo;
    c.descricao = "PECA " + codigo;
    c.ipi = "1000";
    c.precoLista = lista;
    c.precoAlternativo = alternativo;
    c.data = "150324";
    c.ncm = "84212300";
    c.tributacao = "03";
    return c;
}

// Tests write through `Importa` and read back through the SQL helpers over the same client, so
// they see what the server committed rather than its internal state. The database is shared by the
// suite: part codes and file names must differ between tests, since counts are taken by code or by
// file name, and a test that alters parameter rows has to restore them.
class ListaPrecoTest : public dms::testing::ModuleSuite {
protected:
    // A session of company 1, branch 1, processing 16/12/2026, as the
    // inventory client opens it.
    static std::unique_ptr<Client> Sessao() {
        // Company, branch and date are set before the session is handed out, because the checks
        // rely on them: the helpers query company 1, and a placeholder part takes the processing
        // date as its price date.
        auto c = Session({{kInventario}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"16/12/2026"});
        return c;
    }

    // Runs an import; the callback messages go to `mensagens`.
    static std::string Importa(Client& c, bool suzuki, const std::string& conteudo, const std::string& nome,
                               const Opcoes& o, std::vector<std::string>* mensagens = nullptr, bool resposta = true) {
        // The file travels inside the JSON as base64 under "$bytes", so CR LF and accented bytes
        // arrive unchanged. Arguments are positional: adding or moving one here shifts everything
        // after it.
        Json p = Json::array({Json{{"$bytes", kdt::Base64Encode(conteudo)}}, o.interativo, o.similar, o.descricao});
        // The two methods differ in their signature: the Mitsubishi one takes the PIS/COFINS and
        // ICMS switches between the description and warranty switches, the Suzuki one has neither.
        // Sending them to it would shift the rest.
        if (!suzuki) {
            p.push_back(o.pisCofins);
            p.push_back(o.coefIcms);
        }
        // Wrapping each value in `Json` gives the list a single element type, so text, numbers and
        // the callback object can go through one loop while keeping their own JSON types.
        for (const Json& v :
             {Json(o.coefGarantia), Json(o.marca), Json(o.unidade), Json(o.grupoDesconto), Json(nome), Json(o.icms),
              Json(o.garantia), Json(o.grupo), Json(o.categoria), Json(o.tribE), Json(o.tribS), Json(o.ncm), kCallback})
            p.push_back(v);
        // The callback runs once per message while the import is under way. Its return value is
        // the answer the server gets, so `resposta` lets a test play a client that answers false.
        // Without a vector the messages are dropped but still answered.
        auto r = c.Call(kInventario, suzuki ? "ImpListaPrecoSuz" : "ImpListaPrecoMit", p,
                        [&](const std::string&, const Json& valor) {
                            if (mensagens) mensagens->push_back(valor.get<std::string>());
                            return Json(resposta);
                        });
        // Empty text means the run had nothing to report. Anything else is an error or an alert,
        // and an alert can come back from a run that did write its parts.
        return r.result.get<std::string>();
    }
    // Values that are not text come back as their JSON form, so a null column reads as the word
    // null and fails a comparison visibly instead of throwing.
    static std::string Texto(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Counts and dates pass through here too. Dates come as numbers, which is why they can be
    // compared directly with `kdt::EncodeDate`.
    static double Num(Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    // A failing ASSERT returns from this helper, not from the test that called it; the test is
    // marked failed and carries on with its next statement.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // `codigo` must be the stored form of the code, after the import has normalised it:
    // "0916810025", not "09168-10025" as the line has it.
    static std::string Coluna(Client& c, const std::string& codigo, const std::string& coluna) {
        return Texto(c, fmt::format("select {} from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE_PUB = '{}'",
                                    coluna, codigo));
    }
    // For numeric columns. Where a test must tell null from zero it counts rows with `is null`
    // instead of reading the value here.
    static double Valor(Client& c, const std::string& codigo, const std::string& coluna) {
        return Num(c, fmt::format("select {} from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE_PUB = '{}'",
                                  coluna, codigo));
    }
    // Distinguishes a missing part (0) from a duplicated one (2 or more). Tests assert 1 before
    // reading columns, since the column queries expect a single row.
    static int Quantas(Client& c, const std::string& codigo) {
        return static_cast<int>(
            Num(c, fmt::format("select count(*) from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE_PUB = '{}'",
                               codigo)));
    }
    // The internal number, as opposed to the public code. History, relation and alternative rows
    // refer to parts by this number, so their checks need it first.
    static int Numero(Client& c, const std::string& codigo) {
        return static_cast<int>(Valor(c, codigo, "ITEM_ESTOQUE"));
    }
    // The log is chosen by the real clock, not by the processing date set in the session. Several
    // runs can write to the same day's file, so tests search for their own lines and do not
    // compare the whole text.
    static std::string LogDoDia() {
        return dms::testing::ReadFile(dms::listapreco::TImportaPadrao::ArquivoLog(kdt::Now()).string());
    }
};

TEST_F(ListaPrecoTest, ADemoPriceListIsImportedWithProgressItsLogAndItsLoadRecord) {
    auto c = Sessao();
    // Expected as the price date of the placeholder alternative, which has no line of its own to
    // take a date from.
    const double dataProcessamento = kdt::EncodeDate(2026, 12, 16);
    // A new part naming a new alternative, a blank line, the same part again
    // with a new price, and a demo part that exists with a monophasic NCM.
    CamposLinha nova = Peca("MR984375", "0000012345");
    nova.alternativo = "MR984376";
    // Same code as `nova`, so this line must take the update path: the first line's price has to
    // move to the previous price and to the history.
    CamposLinha denovo = Peca("MR984375", "0000020000");
    denovo.alternativo = "MR984376";
    CamposLinha existente = Peca("7700500155", "0000005000");
    existente.ncm = "87083090";
    // Tax code 06 overrides the 10 % that `Peca` put in the IPI field; the part is expected with a
    // rate of 0 and its alternative price left at 100.00.
    existente.tributacao = "06";
    existente.data = "010290";
    const std::string arquivo = Arquivo({MontaLinha(nova), "", MontaLinha(denovo), MontaLinha(existente)});
    std::vector<std::string> mensagens;
    // The name is used in three ways: the folder goes to the load record's path, the file name to
    // its ARQUIVO, and the digits after the underscore, 20261216, become the stamp on the brand's
    // parameter row.
    EXPECT_EQ(Importa(*c, false, arquivo, "C:\\Qor\\MITS_20261216.txt", Opcoes{}, &mensagens), "");

    // The new part: created by the first line, updated by the third.
    ASSERT_EQ(Quantas(*c, "MR984375"), 1);
    const int numero = Numero(*c, "MR984375");
    EXPECT_GT(numero, 3);
    // The edited form puts a hyphen after the letters, and the inverted code is the stored code
    // read backwards. Both are derived from "MR984375", as the line carries neither.
    EXPECT_EQ(Coluna(*c, "MR984375", "ITEM_EDICAO"), "MR-984375");
    EXPECT_EQ(Coluna(*c, "MR984375", "CODIGO_INVERTIDO"), "573489RM");
    EXPECT_EQ(Coluna(*c, "MR984375", "DES_ITEM_ESTOQUE"), "PECA MR984375");
    EXPECT_EQ(Coluna(*c, "MR984375", "MARCA"), "MIT");
    EXPECT_EQ(Coluna(*c, "MR984375", "ITEM_DE_FABRICA"), "S");
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "INDICE_DE_PRECO"), 200.00);
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "PRECO_PUBLICO_ATUAL"), 250.00);  // 200.00 x 1.25
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "PRECO_A_VISTA"), 250.00);
    // 123.45 x 1.25 is 154.3125, stored with two decimals. A value of 0 here would mean that the
    // second occurrence was handled as a new part.
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "PRECO_PUBLICO_ANTER"), 154.31);  // 123.45 x 1.25, rounded
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "PRECO_GARANTIA"), 275.00);       // 250.00 x 1.1
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "PRECO_ALTERNATIVO"), 110.00);    // 100.00 + 10 % IPI, existing part
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "PRECO_CUSTO"), 125.00);
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "ALIQUOTA_IPI"), 10);
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "BASE_PIS"), 100);
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "PCT_PIS_IMPORTA"), 1.65);
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "PCT_COFINS_IMPORTA"), 7.6);
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "QTD_EMBALAGEM"), 1);
    EXPECT_EQ(Coluna(*c, "MR984375", "POSICAO_FISCAL"), "84212300");
    // The price date comes from the line's "150324", not from the session's processing date.
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984375", "DTA_PRECO_ATUAL"), kdt::EncodeDate(2024, 3, 15));
    // The history of the processing date keeps the price the first line set.
    EXPECT_DOUBLE_EQ(Num(*c, fmt::format("select PRECO_PUBLICO from PEC_PRECO_HISTORICO where EMPRESA = 1 and "
                                         "ITEM_ESTOQUE = {}",
                                         numero)),
                     154.31);
    // A new part also gets one relation row that points at itself, so the same number is expected
    // in both columns. Importing the code twice must not add a second row.
    EXPECT_DOUBLE_EQ(Num(*c, fmt::format("select count(*) from PEC_ITEM_RELACAO where EMPRESA = 1 and "
                                         "ITEM_PUBLICO = {0} and ITEM_ESTOQUE = {0}",
                                         numero)),
                     1);
    // The alternative: a placeholder with its relation row, linked after the last line.
    ASSERT_EQ(Quantas(*c, "MR984376"), 1);
    const int alternativa = Numero(*c, "MR984376");
    EXPECT_EQ(Coluna(*c, "MR984376", "DES_ITEM_ESTOQUE"), "DESCRIÇÃO NÃO CADASTRADA");
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984376", "PRECO_PUBLICO_ATUAL"), 0);
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984376", "BASE_PIS"), 100);
    EXPECT_DOUBLE_EQ(Valor(*c, "MR984376", "DTA_PRECO_ATUAL"), dataProcessamento);
    EXPECT_EQ(Coluna(*c, "MR984376", "ITEM_EDICAO"), "MR-984376");
    EXPECT_DOUBLE_EQ(Num(*c, fmt::format("select count(*) from PEC_ITEM_RELACAO where ITEM_PUBLICO = {}", alternativa)),
                     1);
    // The link runs from the part to its alternative; the column order matters, because a row the
    // other way round would not be found.
    EXPECT_EQ(
        Texto(*c, fmt::format("select ITEM_SIMILAR from PEC_ITEM_ALTERNATIVO where EMPRESA = 1 and ITEM_ESTOQUE = "
                              "{} and ITEM_ESTOQUE_REFERENCIADO = {}",
                              numero, alternativa)),
        "S");
    // The existing demo part: prices and a monophasic NCM; its description
    // refreshed; 1990 from the two-digit year 90.
    EXPECT_EQ(Numero(*c, "7700500155"), 1);
    // 50.00 x 1.25. The part keeps its number 1, which shows that it was updated in place and not
    // created again.
    EXPECT_DOUBLE_EQ(Valor(*c, "7700500155", "PRECO_PUBLICO_ATUAL"), 62.50);
    EXPECT_DOUBLE_EQ(Valor(*c, "7700500155", "ALIQUOTA_IPI"), 0);  // tax code 06
    EXPECT_DOUBLE_EQ(Valor(*c, "7700500155", "PRECO_ALTERNATIVO"), 100.00);
    EXPECT_DOUBLE_EQ(Valor(*c, "7700500155", "BASE_PIS"), 0);
    EXPECT_DOUBLE_EQ(Valor(*c, "7700500155", "PCT_PIS_IMPORTA"), 0);
    EXPECT_DOUBLE_EQ(Valor(*c, "7700500155", "DTA_PRECO_ATUAL"), kdt::EncodeDate(1990, 2, 1));
    EXPECT_EQ(Coluna(*c, "7700500155", "DES_ITEM_ESTOQUE"), "PECA 7700500155");

    // Progress: multiples of 5 rising, then 100 once more after the last line.
    ASSERT_FALSE(mensagens.empty());
    EXPECT_EQ(mensagens.back(), "pBar#$#100");
    int anterior = 0;
    // The last message is left out because it may repeat the 100 before it, which would break the
    // strictly rising check. Writing `i + 1 < size()` avoids the unsigned wrap that `size() - 1`
    // has on an empty vector.
    for (std::size_t i = 0; i + 1 < mensagens.size(); ++i) {
        // `rfind` from position 0 is a prefix test: 0 means the text starts there. It is asserted
        // first because `std::stoi` throws when no number follows the seven characters that are
        // cut off.
        ASSERT_EQ(mensagens[i].rfind("pBar#$#", 0), 0u) << mensagens[i];
        const int p = std::stoi(mensagens[i].substr(7));
        EXPECT_EQ(p % 5, 0);
        EXPECT_GT(p, anterior);
        anterior = p;
    }
    // The load: recorded for this brand and type only.
    EXPECT_EQ(Texto(*c,
                    "select AUTORIZADO || IMPORTADO || TIPO_IMPORTACAO || CAMINHO_ARQUIVO from "
                    "QOR_AUT_CARGA_ARQUIVO where EMPRESA = 1 and TIPO_ARQUIVO = 'P' and MARCA = 'MITS' and "
                    "ARQUIVO = 'MITS_20261216.txt'"),
              "SSMC:\\Qor\\");
    // The load is filed under 'MITS', although the brand given for new parts is "MIT"; the two
    // codes are separate values.
    EXPECT_DOUBLE_EQ(Num(*c, "select DTA_HRA_ULTIMA_ATUALIZACAO from MIT_PARAMETRO_PRECO where MARCA_CHAVE = 'MITS'"),
                     20261216);
    // This row must still be unstamped, so the check holds only if no Suzuki load has run before
    // in this database. Running the tests in another order would break it.
    EXPECT_DOUBLE_EQ(Num(*c, "select DTA_HRA_ULTIMA_ATUALIZACAO from MIT_PARAMETRO_PRECO where MARCA_CHAVE = 'SUZU'"),
                     0);
    // The day's log.
    const std::string log = LogDoDia();
    for (const char* linha : {" - Lista Preço Mitsubishi - Início", " - [1] Inclusão  - Item [MR984375]",
                              " - [1] Inclusão Alternativo  - Item [MR984376]", " - [3] Alteração - Item [MR984375]",
                              " - [3] Alteração Alternativo - Item [MR984376]", " - [4] Alteração - Item [7700500155]",
                              " - Lista Preço Mitsubishi - Fim"})
        EXPECT_NE(log.find(linha), std::string::npos) << linha;
    // The run's work file is gone.
    for (const auto& e : std::filesystem::directory_iterator(dms::TAplicacao::HomeFolder()))
        EXPECT_EQ(e.path().filename().string().rfind("ImpPeca", 0), std::string::npos) << e.path();
}

// Fixed line sizes make the percentages exact: with 128 of 1,280 bytes per line, each line read
// adds 10 %.
TEST_F(ListaPrecoTest, ProgressOfTenLinesOf128BytesIsSentEveryTenPercent) {
    auto c = Sessao();
    std::vector<std::string> linhas;
    // A full line has 137 characters. Cutting at 127 drops the tax code at position 136 and leaves
    // the first five characters of the NCM at 123, which is why the IPI check below is about a
    // line without a tax code.
    for (int i = 0; i < 10; ++i) {
        // 127 characters and the line break: a 1,280-byte file.
        linhas.push_back(MontaLinha(Peca(fmt::format("PRG{:02}", i), "0000001000")).substr(0, 127));
    }
    // Joined with a bare LF because `Arquivo` adds two characters per line, which would give 1,290
    // bytes and other percentages.
    std::string arquivo;
    for (const auto& l : linhas) arquivo += l + "\n";
    // Stops here if the line layout changes, before the progress list fails in a way that is
    // harder to read.
    ASSERT_EQ(arquivo.size(), 1280u);
    Opcoes o;
    o.pisCofins = "N";
    std::vector<std::string> mensagens;
    // A false answer does not stop the import.
    EXPECT_EQ(Importa(*c, false, arquivo, "PRG_1.txt", o, &mensagens, false), "");
    // Eleven messages for ten lines: the tenth line already reaches 100, and the end of the run
    // sends 100 once more.
    EXPECT_EQ(mensagens,
              (std::vector<std::string>{"pBar#$#10", "pBar#$#20", "pBar#$#30", "pBar#$#40", "pBar#$#50", "pBar#$#60",
                                        "pBar#$#70", "pBar#$#80", "pBar#$#90", "pBar#$#100", "pBar#$#100"}));
    EXPECT_EQ(Quantas(*c, "PRG09"), 1);
    // Without a tax code IPI is read (10 %); PIS/COFINS not touched.
    EXPECT_DOUBLE_EQ(Valor(*c, "PRG09", "ALIQUOTA_IPI"), 10);
    // With `pisCofins` off, a new part must have a null PIS base, not 0, because 0 is what a
    // monophasic NCM gets.
    EXPECT_EQ(Num(*c, "select count(*) from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE_PUB = 'PRG09' and BASE_PIS is null"),
              1);
}

TEST_F(ListaPrecoTest, WhatStopsARunAndWhatItKeeps) {
    auto c = Sessao();
    // `nome` serves to label a failing case. `suzuki` selects the server method, so the checks are
    // exercised through both of them.
    struct Caso {
        const char* nome;
        Opcoes opcoes;
        bool suzuki;
        const char* resultado;
    };
    // Each variant spoils one field and leaves the rest valid, so the message can only come from
    // that field. Numeric choices use -1 for this, since 0 is a value the default options do send.
    Opcoes semMarca;
    semMarca.marca = "";
    Opcoes semGrupo;
    semGrupo.grupo = -1;
    Opcoes semUnidade;
    semUnidade.unidade = "";
    Opcoes semCategoria;
    semCategoria.categoria = -1;
    Opcoes semDesconto;
    semDesconto.grupoDesconto = "";
    Opcoes semEntrada;
    semEntrada.tribE = -1;
    Opcoes semSaida;
    semSaida.tribS = -1;
    // `Suzuki` switches the warranty coefficient off, so it is switched on here before the value
    // is set to 0.
    Opcoes semGarantia = Suzuki();
    semGarantia.coefGarantia = "S";
    semGarantia.garantia = 0;
    const Caso casos[] = {
        {"marca", semMarca, false,
         "[Erro 2088] Necessário informar a Marca padrão para inclusão de itens não existentes."},
        {"grupo", semGrupo, true,
         "[Erro 2088] Necessário informar o Grupo padrão para inclusão de itens não existentes."},
        {"unidade", semUnidade, false,
         "[Erro 2088] Necessário informar a Unidade de Medida padrão para inclusão de itens não existentes."},
        {"categoria", semCategoria, false,
         "[Erro 2088] Necessário informar a Categoria padrão para inclusão de itens não existentes."},
        {"desconto", semDesconto, false,
         "[Erro 2088] Necessário informar o Grupo de Desconto padrão para inclusão de itens não existentes."},
        {"entrada", semEntrada, false,
         "[Erro 2088] Necessário informar a Transação de Entrada padrão para inclusão de itens não existentes."},
        {"saída", semSaida, false,
         "[Erro 2088] Necessário informar a Transação de Saida padrão para inclusão de itens não existentes."},
        {"garantia", semGarantia, true,
         "[Erro 2981] Necessário informar o Coeficiente de Preço de Garantia para cálculo do preço."},
    };
    // The cases share one valid line, and the count after the loop proves that none of them wrote
    // it: the options are checked before anything is saved. The same file then succeeds as
    // STOP_2.txt.
    const std::string arquivo = Arquivo({MontaLinha(Peca("STOP01", "0000001000"))});
    for (const Caso& caso : casos) {
        EXPECT_EQ(Importa(*c, caso.suzuki, arquivo, "STOP_1.txt", caso.opcoes), caso.resultado) << caso.nome;
    }
    EXPECT_EQ(Quantas(*c, "STOP01"), 0);
    // A warranty coefficient of 0.005 is taken as 1.
    Opcoes meio = Suzuki();
    meio.coefGarantia = "S";
    meio.garantia = 0.005;
    // The ICMS coefficient follows the same rule as the warranty one. Taken literally, 10.00 x
    // 0.005 would give 0.05; the expected 10.00 shows a factor of 1.
    meio.icms = 0.005;
    EXPECT_EQ(Importa(*c, true, arquivo, "STOP_2.txt", meio), "");
    EXPECT_DOUBLE_EQ(Valor(*c, "STOP01", "PRECO_PUBLICO_ATUAL"), 10.00);
    EXPECT_DOUBLE_EQ(Valor(*c, "STOP01", "PRECO_GARANTIA"), 10.00);

    // A bad date on the second line: the first line stays, the load is not recorded.
    CamposLinha ruim = Peca("STOP03", "0000001000");
    // 31 February 2024: six digits of the right shape that form no valid date.
    ruim.data = "310224";
    // Checks just the fixed start of the message; what follows the dash is left open. The good
    // line comes first on purpose, to show that lines handled before the failure are not undone.
    EXPECT_EQ(Importa(*c, false, Arquivo({MontaLinha(Peca("STOP02", "0000001000")), MontaLinha(ruim)}),
                      "STOPDATA_3.txt", Opcoes{})
                  .rfind("Erro ao importar lista de preços de peças [STOPDATA_3.txt] - ", 0),
              0u);
    EXPECT_EQ(Quantas(*c, "STOP02"), 1);
    EXPECT_EQ(Quantas(*c, "STOP03"), 0);
    EXPECT_EQ(Num(*c, "select count(*) from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = 'STOPDATA_3.txt'"), 0);

    // An empty file: nothing read, nothing recorded, no progress.
    std::vector<std::string> mensagens;
    // An empty file also returns empty text, so the missing load record below is what tells it
    // apart from a real run.
    EXPECT_EQ(Importa(*c, false, "", "VAZIO_4.txt", Opcoes{}, &mensagens), "");
    EXPECT_TRUE(mensagens.empty());
    EXPECT_EQ(Num(*c, "select count(*) from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = 'VAZIO_4.txt'"), 0);
    // A file of one blank line: read, nothing written, the load recorded.
    EXPECT_EQ(Importa(*c, false, "   \r\n", "BRANCO_5.txt", Opcoes{}, &mensagens), "");
    EXPECT_EQ(Num(*c, "select count(*) from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = 'BRANCO_5.txt'"), 1);
}

TEST_F(ListaPrecoTest, ANonInteractiveRunTakesTheBrandsParameters) {
    auto c = Sessao();
    // Values that would show if they were used: an interactive run stops on this brand or group,
    // and a factor of 3 would turn 10.00 into 30.00 instead of 12.50.
    Opcoes lixo;
    lixo.interativo = false;
    lixo.marca = "";
    lixo.grupo = -1;
    lixo.icms = 3;
    std::vector<std::string> mensagens;
    EXPECT_EQ(Importa(*c, false, Arquivo({MontaLinha(Peca("AUTO01", "0000001000"))}), "AUTO_7.txt", lixo, &mensagens),
              "");
    // A non-interactive run sends no progress, even though this file has a line that was read and
    // written.
    EXPECT_TRUE(mensagens.empty());
    EXPECT_EQ(Coluna(*c, "AUTO01", "MARCA"), "MIT");
    EXPECT_DOUBLE_EQ(Valor(*c, "AUTO01", "PRECO_PUBLICO_ATUAL"), 12.50);  // the table's 1.25
    // "A" marks the non-interactive load; the interactive one in the first test is recorded with
    // "M".
    EXPECT_EQ(Texto(*c, "select TIPO_IMPORTACAO from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = 'AUTO_7.txt'"), "A");
    // Without the brand's row.
    Dml(*c, "update MIT_PARAMETRO_PRECO set MARCA_CHAVE = 'XXXX' where MARCA_CHAVE = 'SUZU'");
    // The file is empty, which otherwise returns empty text, so this message also shows that the
    // parameters are loaded before the content matters. The two brands word it differently.
    EXPECT_EQ(Importa(*c, true, "", "AUTO_8.txt", Opcoes{.interativo = false}),
              "Erro ao carregar parâmetros da tabela de parâmetros.");
    Dml(*c, "update MIT_PARAMETRO_PRECO set MARCA_CHAVE = 'SUZU' where MARCA_CHAVE = 'XXXX'");
    Dml(*c, "update MIT_PARAMETRO_PRECO set EMPRESA = 99 where MARCA_CHAVE = 'MITS'");
    EXPECT_EQ(Importa(*c, false, "", "AUTO_9.txt", Opcoes{.interativo = false}),
              "Erro ao carregar parâmetros da tabela MIT_PARAMETRO_PRECO.");
    Dml(*c, "update MIT_PARAMETRO_PRECO set EMPRESA = 1 where MARCA_CHAVE = 'MITS'");
}

TEST_F(ListaPrecoTest, TheSecondBrandNormalisesCodesLinksAlternativesAndAnswersItsAlerts) {
    auto c = Sessao();
    // A part with an alternative and an alert, then again with a second part.
    CamposLinha a = Peca("09168-10025", "0000002000");
    a.alternativo = "09168-10026";
    // Fits the 13-character field, so the line itself is valid. The import keeps the first ten
    // digits, 8708309012, and says so in its result.
    a.ncm = "870830901234";  // 12 digits: an alert
    CamposLinha b = Peca("SZ-7 7", "0000003000");
    b.alternativo = "SZ-7 8";
    const std::string primeira = Arquivo({MontaLinha(a)});
    Opcoes o = Suzuki();
    o.ncm = 1;
    // Here a non-empty result is not a failure: the parts are created and checked right after it.
    const std::string resultado = Importa(*c, true, primeira, "SUZU_100.txt", o);
    EXPECT_EQ(resultado,
              "\"0916810025                Alerta: Classificação Fiscal com mais de 10 dígitos [870830901234] - "
              "considerado [8708309012]\"");
    ASSERT_EQ(Quantas(*c, "0916810025"), 1);
    ASSERT_EQ(Quantas(*c, "0916810026"), 1);
    // The hyphen survives in the edited form, while the stored code and its reversal are built
    // from the digits alone.
    EXPECT_EQ(Coluna(*c, "0916810025", "ITEM_EDICAO"), "09168-10025");
    EXPECT_EQ(Coluna(*c, "0916810025", "CODIGO_INVERTIDO"), "5200186190");
    EXPECT_EQ(Coluna(*c, "0916810025", "POSICAO_FISCAL"), "8708309012");
    EXPECT_DOUBLE_EQ(Valor(*c, "0916810025", "BASE_PIS"), 100);
    // The second brand sets no rates.
    EXPECT_EQ(Num(*c,
                  "select count(*) from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE_PUB = '0916810025' and "
                  "PCT_PIS_IMPORTA is null"),
              1);
    // Both exist and no link row: the second brand creates none...
    const int pa = Numero(*c, "0916810025"), pb = Numero(*c, "0916810026");
    const std::string link = fmt::format(
        "select count(*) from PEC_ITEM_ALTERNATIVO where EMPRESA = 1 and ITEM_ESTOQUE = {} and "
        "ITEM_ESTOQUE_REFERENCIADO = {}",
        pa, pb);
    EXPECT_EQ(Num(*c, link), 0);
    // ...and marks an existing one similar.
    Dml(*c, fmt::format("insert into PEC_ITEM_ALTERNATIVO (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_REFERENCIADO, "
                        "ITEM_SIMILAR) values (1, {}, {}, 'N')",
                        pa, pb));
    // Eight digits raise no alert, so the second run can be expected to return empty text.
    a.ncm = "87083090";
    EXPECT_EQ(Importa(*c, true, Arquivo({MontaLinha(a), MontaLinha(b)}), "SUZU_102.txt", o), "");
    EXPECT_EQ(Texto(*c, fmt::format("select ITEM_SIMILAR from PEC_ITEM_ALTERNATIVO where EMPRESA = 1 and "
                                    "ITEM_ESTOQUE = {} and ITEM_ESTOQUE_REFERENCIADO = {}",
                                    pa, pb)),
              "S");
    // "SZ-7 7" and its alternative "SZ-7 8" lose hyphen and blank; both new,
    // so no link row either.
    ASSERT_EQ(Quantas(*c, "SZ77"), 1);
    ASSERT_EQ(Quantas(*c, "SZ78"), 1);
    EXPECT_EQ(Num(*c, fmt::format("select count(*) from PEC_ITEM_ALTERNATIVO where EMPRESA = 1 and ITEM_ESTOQUE = {}",
                                  Numero(*c, "SZ77"))),
              0);
    // The load is stamped on the second brand's row only.
    EXPECT_DOUBLE_EQ(Num(*c, "select DTA_HRA_ULTIMA_ATUALIZACAO from MIT_PARAMETRO_PRECO where MARCA_CHAVE = 'SUZU'"),
                     102);
    // Reads as type U, brand SUZU, imported S. Price lists of this brand are filed under type U,
    // those of Mitsubishi under P.
    EXPECT_EQ(Texto(*c,
                    "select TIPO_ARQUIVO || MARCA || IMPORTADO from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = "
                    "'SUZU_102.txt'"),
              "USUZUS");
    EXPECT_NE(LogDoDia().find(" - Lista Preço Suzuki - Fim"), std::string::npos);
}

TEST_F(ListaPrecoTest, ARefusedPostIsCountedReportedAndTheRunGoesOn) {
    auto c = Sessao();
    // A coefficient that takes the first line's public price past what the
    // column holds; the second line's fits.
    Opcoes o;
    // The first line's 99,999,999.99 becomes about 1e18, while the second line's 40.00 becomes
    // 4e11, which the test then reads back.
    o.icms = 1e10;
    // Taken before the import, as the base for the numbering check at the end.
    const double antes = Num(*c, "select max(ITEM_ESTOQUE) from PEC_ITEM_ESTOQUE where EMPRESA = 1");
    const std::string r = Importa(
        *c, false, Arquivo({MontaLinha(Peca("RE111111", "9999999999")), MontaLinha(Peca("7711130071", "0000004000"))}),
        "RECUSA_11.txt", o);
    EXPECT_EQ(r.rfind("Erro ao importar lista de preços de peças [RECUSA_11.txt] - 1 item(ns) recusado(s) pelo banco "
                      "de dados: [RE111111] ",
                      0),
              0u)
        << r;
    EXPECT_EQ(Quantas(*c, "RE111111"), 0);
    EXPECT_DOUBLE_EQ(Valor(*c, "7711130071", "PRECO_PUBLICO_ATUAL"), 4e11);  // the next line went on
    // A refused part does not keep the load from being recorded, unlike the bad date in the
    // earlier test, which ends the run.
    EXPECT_EQ(Num(*c, "select count(*) from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = 'RECUSA_11.txt'"), 1);
    // The number drawn stays used.
    EXPECT_EQ(Importa(*c, false, Arquivo({MontaLinha(Peca("RE111112", "0000001000"))}), "RECUSA_12.txt", Opcoes{}), "");
    // The refused part drew at least `antes` + 1. Since that number is not handed out again, the
    // next new part has `antes` + 2 at the lowest; it may be higher if other parts were created
    // between them.
    EXPECT_GE(Numero(*c, "RE111112"), antes + 2);
}

TEST_F(ListaPrecoTest, TwoConcurrentImportsOfOneBrandAreBothCorrect) {
    constexpr int kLinhas = 120;
    auto arquivo = [](char lote) {
        std::vector<std::string> linhas;
        for (int i = 0; i < kLinhas; ++i)
            linhas.push_back(MontaLinha(Peca(fmt::format("QC{}{:04}", lote, i), fmt::format("{:010}", 1000 + i))));
        return Arquivo(linhas);
    };
    // One session per thread, so the imports meet in the server and the database, not in the
    // client object.
    auto c1 = Sessao();
    auto c2 = Sessao();
    std::string r1, r2;
    // Each thread writes its own string, and both are read after the joins, so the results need no
    // lock.
    std::thread t1([&] { r1 = Importa(*c1, false, arquivo('A'), "CONC_1.txt", Opcoes{}); });
    std::thread t2([&] { r2 = Importa(*c2, false, arquivo('B'), "CONC_2.txt", Opcoes{}); });
    t1.join();
    t2.join();
    EXPECT_EQ(r1, "");
    EXPECT_EQ(r2, "");
    for (char lote : {'A', 'B'}) {
        EXPECT_EQ(Num(*c1, fmt::format("select count(*) from PEC_ITEM_ESTOQUE where EMPRESA = 1 and ITEM_ESTOQUE_PUB "
                                       "like 'QC{}%'",
                                       lote)),
                  kLinhas)
            << lote;
        EXPECT_DOUBLE_EQ(Valor(*c1, fmt::format("QC{}0007", lote), "INDICE_DE_PRECO"), 10.07);
    }
    // Two parts given the same internal number would bring the distinct count under 240, even if
    // each file's own count were right.
    EXPECT_EQ(Num(*c1,
                  "select count(distinct ITEM_ESTOQUE) from PEC_ITEM_ESTOQUE where EMPRESA = 1 and "
                  "ITEM_ESTOQUE_PUB like 'QC%'"),
              2 * kLinhas);
}

// The automatic-load bookkeeping, called on a connection of this process to
// the suite's database (no server method calls it).
class ListaPrecoCargaTest : public ListaPrecoTest {
protected:
    // The base class goes first because the connection needs the suite's database file. `base_`
    // only borrows a pointer to `conexao_`, which is declared before it and so is destroyed after
    // it; keep that order.
    void SetUp() override {
        ListaPrecoTest::SetUp();
        conexao_.SetKind("INTERBASE");
        dms::db::DriverSettings d;
        d.driverName = "Firebird";
        d.params = {"DataBase=" + DatabaseFile(), "User_Name=SYSDBA"};
        conexao_.SetDriver(d);
        conexao_.Open();
        base_.FConexao = &conexao_;
        base_.sBancoDados = "INTERBASE";
    }
    void TearDown() override { conexao_.Close(); }
    // Reads on this process's own connection, the one `base_` works on, without going through the
    // server.
    int Conta(const std::string& sql) { return conexao_.Query(sql).Scalar<int>(); }
    std::string Le(const std::string& sql) { return conexao_.Query(sql).Scalar<std::string>(); }
    dms::db::Connection conexao_;
    dms::listapreco::TImportaPadrao base_;
};

TEST_F(ListaPrecoCargaTest, KitsOfTwoCompaniesAgainstANewerFileAndTheAuthorisation) {
    // A company is considered only if it has a branch of the brand, so both get one. Company 1 has
    // no such branch and must end up without a load record.
    for (int e : {2, 3}) {
        conexao_.Execute("insert into GER_EMPRESA (EMPRESA, NOME) values (:E, 'Empresa')", {{"E", e}});
        conexao_.Execute("insert into GER_REVENDA (EMPRESA, REVENDA, MARCA) values (:E, 1, 'MITS')", {{"E", e}});
    }
    // The file's stamp is the 200 in KIT_200.txt. Company 2 holds 100, so the file is newer for
    // it; company 3 holds 300, so it is older.
    conexao_.Execute(
        "insert into QOR_PARAMETRO_KIT (EMPRESA, CARGA_AUTOMATICA, DTA_HRA_ULTIMA_ATU_MITS) values "
        "(2, 'S', 100)");
    conexao_.Execute(
        "insert into QOR_PARAMETRO_KIT (EMPRESA, CARGA_AUTOMATICA, DTA_HRA_ULTIMA_ATU_MITS) values "
        "(3, 'S', 300)");
    // Company 1 takes part but has no branch of the brand.
    conexao_.Execute(
        "insert into QOR_PARAMETRO_KIT (EMPRESA, CARGA_AUTOMATICA, DTA_HRA_ULTIMA_ATU_MITS) values "
        "(1, 'S', 0)");
    // The users are one comma-separated text. Each of the three must get a request row of its own.
    conexao_.Execute(
        "insert into QOR_USUARIO_AUTORIZA (EMPRESA, TIPO_ARQUIVO, USUARIO_AUTORIZA) values (2, 'K', "
        "'12,7,30')");
    // Company 3's file is older than what it has: its load record is marked imported.
    conexao_.Execute(
        "insert into QOR_AUT_CARGA_ARQUIVO (EMPRESA, TIPO_ARQUIVO, MARCA, ARQUIVO, AUTORIZADO, "
        "IMPORTADO) values (3, 'K', 'MITS', 'KIT_200.txt', 'N', 'N')");

    EXPECT_EQ(base_.VerificaEmpresaCarga("", "K", "MITS", "/qor/"), "");
    // Empty because the result lists companies that may load now, and this call has just asked for
    // company 2's authorisation.
    EXPECT_EQ(base_.VerificaEmpresaCarga("KIT_200.txt", "K", "MITS", "/qor/"), "");
    EXPECT_EQ(Le("select AUTORIZADO || IMPORTADO || CAMINHO_ARQUIVO from QOR_AUT_CARGA_ARQUIVO where EMPRESA = 2"),
              "NN/qor/");
    // Inserted as 'N' above, so the call itself closed the outdated record.
    EXPECT_EQ(Le("select IMPORTADO from QOR_AUT_CARGA_ARQUIVO where EMPRESA = 3"), "S");
    EXPECT_EQ(Conta("select count(*) from QOR_AUT_CARGA_ARQUIVO where EMPRESA = 1"), 0);
    EXPECT_EQ(Conta("select count(*) from QOR_PEDIDO_AUTORIZACAO where EMPRESA = 2 and TIPO_ARQUIVO = 'K' and "
                    "MARCA = 'MITS' and ARQUIVO = 'KIT_200.txt' and ENVIADO_DATAMART = 'N' and AUTORIZADO = 'N' and "
                    "USUARIO in (12, 7, 30)"),
              3);
    // Asked again before it is authorised: no new request.
    EXPECT_EQ(base_.VerificaEmpresaCarga("KIT_200.txt", "K", "MITS", "/qor/"), "");
    EXPECT_EQ(Conta("select count(*) from QOR_PEDIDO_AUTORIZACAO"), 3);
    // Authorised and not yet imported: listed.
    conexao_.Execute("update QOR_AUT_CARGA_ARQUIVO set AUTORIZADO = 'S' where EMPRESA = 2");
    // The result names company 2, whose record is authorised and not imported. Company 3 stays out
    // because its record is already marked imported.
    EXPECT_EQ(base_.VerificaEmpresaCarga("KIT_200.txt", "K", "MITS", "/qor/"), "2");
    // A type and brand the bookkeeping does not know.
    EXPECT_EQ(base_.VerificaEmpresaCarga("KIT_200.txt", "K", "FORD", "/qor/"), "");
    // Type and brand are judged as a pair: P is the Mitsubishi price list, so P with SUZU is
    // unknown although each value occurs elsewhere.
    EXPECT_EQ(base_.VerificaEmpresaCarga("KIT_200.txt", "P", "SUZU", "/qor/"), "");
    const std::string log = LogDoDia();
    EXPECT_NE(log.find("Verifica Empresa Carga - Empresa[2] - Marca[MITS] - TipoArq[K] - NomeArq[KIT_200.txt]"),
              std::string::npos);
    EXPECT_NE(log.find("Pedido Autorização: Empresa[2] - Tipo[K] - Marca[MITS] - Arquivo[KIT_200.txt] - "
                       "Caminho[/qor/]"),
              std::string::npos);
    EXPECT_NE(log.find("Pedido Autorização Usuário(s) [12,7,30]"), std::string::npos);
}

TEST_F(ListaPrecoCargaTest, EqualStampsAreNewerOnlyForPromotions) {
    // The stored 500.001 counts as equal to the file's 500, and for type B an equal stamp still
    // opens a load record.
    conexao_.Execute(
        "insert into QOR_PARAMETRO_PROMOCAO (EMPRESA, CARGA_AUTOMATICA, DTA_HRA_ULTIMA_ATUALIZACAO) "
        "values (1, 'S', 500.001)");
    // Saved so that the last statement can put it back. `coalesce` gives the string read a value
    // even when the branch has no brand.
    const std::string marca = Le("select coalesce(MARCA, '') from GER_REVENDA where EMPRESA = 1 and REVENDA = 2");
    // Gives company 1 a branch of the brand, without which it would be passed over whatever the
    // stamps say.
    conexao_.Execute("update GER_REVENDA set MARCA = 'SUZU' where EMPRESA = 1 and REVENDA = 2");
    EXPECT_EQ(base_.VerificaEmpresaCarga("PROMO_500.txt", "B", "SUZU", ""), "");
    EXPECT_EQ(Le("select AUTORIZADO || IMPORTADO from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = 'PROMO_500.txt'"), "NN");
    // Type "A" reads its own stamp (null: 0); a file stamped 0 is not newer.
    EXPECT_EQ(base_.VerificaEmpresaCarga("ATA.txt", "A", "SUZU", ""), "");
    EXPECT_EQ(Conta("select count(*) from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = 'ATA.txt'"), 0);
    EXPECT_EQ(base_.VerificaEmpresaCarga("ATA_1.txt", "A", "SUZU", ""), "");
    EXPECT_EQ(Conta("select count(*) from QOR_AUT_CARGA_ARQUIVO where ARQUIVO = 'ATA_1.txt'"), 1);
    conexao_.Execute("update GER_REVENDA set MARCA = :Marca where EMPRESA = 1 and REVENDA = 2", {{"Marca", marca}});
}

}  // namespace
