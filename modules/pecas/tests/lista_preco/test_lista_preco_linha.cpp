// The distributor's price-list file without a database: the line reader of
// each brand, the stamp in a file's name, the tax rules of a line, the code
// formatter, the work file and the alerts' comma text.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../../src/pricelist/importa_padrao.h"
#include "../../src/pricelist/lista_preco.h"
#include "../../src/pricelist/lista_preco_arquivo.h"
#include "dms/aplicacao.h"
#include "dms/testing/support.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "linha_lista.h"

namespace {

using dms::listapreco::LeLinha;
using dms::listapreco::Marca;
using dms::testing::CamposLinha;
using dms::testing::MontaLinha;

// Baseline record that the tests copy and then alter in one or two fields, so a failure points at
// the altered field. The first test expects these exact values, so changing one here means
// changing its expectations too.
CamposLinha Padrao() {
    CamposLinha c;
    c.codigo = "MR984375";
    c.alternativo = "MR984376";
    c.descricao = "FILTRO DE OLEO";
    // Rates and prices carry two implied decimals: "0500" reads as 5.00 and "0000012345" as
    // 123.45.
    c.ipi = "0500";
    c.precoLista = "0000012345";
    c.precoAlternativo = "0000010000";
    // Day, month, two-digit year: "150324" is 15 March 2024.
    c.data = "150324";
    // Thirteen digits, longer than either cut, so the 8- and 10-character modes give visibly
    // different results.
    c.ncm = "8421230012345";
    // This code lets the IPI field through. With one of the exempt codes listed in IpiByTaxCode
    // the rate would read as 0 whatever the field holds.
    c.tributacao = "03";
    return c;
}

TEST(ListaPrecoLinha, TheFieldsOfEachLayoutAreReadFromTheirPositions) {
    const std::string linha = MontaLinha(Padrao());
    // Fields are found by position alone, so a line of another length would make the checks below
    // meaningless; the assertion stops the test here.
    ASSERT_EQ(linha.size(), 137u);
    // One set of expectations serves both brands because the sample codes have no hyphen, so the
    // second brand's hyphen rule leaves them alone even when switched on.
    for (Marca marca : {Marca::Mits, Marca::Suzu}) {
        const auto l = LeLinha(linha, marca, 0, true);
        EXPECT_EQ(l.codigo, "MR984375");
        EXPECT_EQ(l.alternativo, "MR984376");
        EXPECT_EQ(l.descricao, "FILTRO DE OLEO");
        EXPECT_DOUBLE_EQ(l.aliquotaIpi, 5.0);
        EXPECT_DOUBLE_EQ(l.precoLista, 123.45);
        EXPECT_DOUBLE_EQ(l.precoAlternativo, 100.00);
        EXPECT_DOUBLE_EQ(l.dtaPreco, kdt::EncodeDate(2024, 3, 15));
        EXPECT_EQ(l.ncm, "84212300");
        EXPECT_EQ(l.tributacao, "03");
    }
    // NCM modes: 8 characters, 10 characters, none.
    EXPECT_EQ(LeLinha(linha, Marca::Mits, 1, false).ncm, "8421230012");
    EXPECT_EQ(LeLinha(linha, Marca::Mits, 2, false).ncm, "");
    EXPECT_EQ(LeLinha(linha, Marca::Mits, -1, false).ncm, "");
    // A line cut before the NCM and tax code still reads its first fields.
    const auto curta = LeLinha(linha.substr(0, 117), Marca::Mits, 0, false);
    // Fields beyond the end of a short line come back empty instead of raising.
    EXPECT_EQ(curta.ncm, "");
    EXPECT_EQ(curta.tributacao, "");
}

// The century turns between 89 and 90: "89" gives 2089 and "90" gives 1990, so both sides of the
// edge are tried.
TEST(ListaPrecoLinha, TwoDigitYearsFallIn1990To2089) {
    struct Caso {
        const char* aa;
        int ano;
    } casos[] = {{"00", 2000}, {"24", 2024}, {"89", 2089}, {"90", 1990}, {"95", 1995}, {"99", 1999}};
    for (const Caso& c : casos) {
        CamposLinha campos = Padrao();
        // 1 February has different day and month numbers, so a reader that swapped them would
        // return 2 January and fail.
        campos.data = std::string("0102") + c.aa;
        const auto l = LeLinha(MontaLinha(campos), Marca::Mits, 0, false);
        EXPECT_DOUBLE_EQ(l.dtaPreco, kdt::EncodeDate(c.ano, 2, 1)) << c.aa;
    }
}

TEST(ListaPrecoLinha, DescriptionOfEachBrand) {
    // The description at 37 is cleaned of accents (a Windows-1252 file).
    CamposLinha c = Padrao();
    // The literal is split because a hex escape takes every hex digit that follows it: written in
    // one piece, the A would be read as part of \xC7.
    c.descricao =
        "PE\xC7"
        "A \xD3LEO";  // "PEÇA ÓLEO" in Windows-1252
    // The conversion to UTF-8 comes before the reading. Cleaning then drops the accent of Ó but
    // keeps the cedilla, as the expected text shows.
    const std::string linha = dms::listapreco::LinhaUtf8(MontaLinha(c));
    EXPECT_EQ(LeLinha(linha, Marca::Mits, 0, false).descricao, "PEÇA OLEO");
    // An empty description at 37: the first brand reads the one at 35,
    // the second brand keeps it empty.
    c = Padrao();
    // Sixteen blanks push "XY" to the last two places of the alternative code, columns 35 and 36,
    // right before the description at 37. That is how the fallback finds text while the proper
    // description is blank.
    c.alternativo = std::string(16, ' ') + "XY";
    c.descricao = "";
    const std::string vazia = MontaLinha(c);
    EXPECT_EQ(LeLinha(vazia, Marca::Mits, 0, false).descricao, "XY");
    EXPECT_EQ(LeLinha(vazia, Marca::Suzu, 0, false).descricao, "");
}

// A hyphen triggers the rule, which then removes blanks as well: "AB-12 34" becomes "AB1234",
// while "AB 1234" has no hyphen and keeps its blank. Both the switch and the second brand are
// required.
TEST(ListaPrecoLinha, HyphenRuleOfTheSecondBrand) {
    struct Caso {
        const char* codigo;
        bool ligado;
        Marca marca;
        const char* esperado;
    } casos[] = {
        {"AB-12 34", true, Marca::Suzu, "AB1234"},        {"AB 1234", true, Marca::Suzu, "AB 1234"},
        {"09168-10025", true, Marca::Suzu, "0916810025"}, {"AB-12 34", false, Marca::Suzu, "AB-12 34"},
        {"AB-12 34", true, Marca::Mits, "AB-12 34"},  // the first brand keeps its codes
    };
    for (const Caso& c : casos) {
        CamposLinha campos = Padrao();
        campos.codigo = c.codigo;
        // The same raw text goes in both code fields, since the rule must treat them alike;
        // otherwise a part and its alternative could be spelled differently.
        campos.alternativo = c.codigo;
        const auto l = LeLinha(MontaLinha(campos), c.marca, 0, c.ligado);
        EXPECT_EQ(l.codigo, c.esperado) << c.codigo;
        EXPECT_EQ(l.alternativo, c.esperado) << c.codigo;
    }
}

// The tax code is looked at before the rate: with "06" the field "XXXX" gives 0 and does not
// raise, though a bad rate raises under a taxed code such as "03". A blank-padded code like " 2"
// is accepted too.
TEST(ListaPrecoLinha, IpiByTaxCode) {
    struct Caso {
        const char* tributacao;
        const char* ipi;
        double esperado;
    } casos[] = {{"00", "0500", 0}, {"01", "0500", 0}, {"06", "XXXX", 0},  {"08", "0500", 0},  {"12", "0500", 0},
                 {"14", "0500", 0}, {"10", "0500", 5}, {"03", "1000", 10}, {" 2", "0250", 2.5}};
    for (const Caso& c : casos) {
        CamposLinha campos = Padrao();
        campos.tributacao = c.tributacao;
        campos.ipi = c.ipi;
        EXPECT_DOUBLE_EQ(LeLinha(MontaLinha(campos), Marca::Mits, 0, false).aliquotaIpi, c.esperado) << c.tributacao;
    }
}

TEST(ListaPrecoLinha, PisCofinsByTaxCodeAndNcm) {
    using dms::listapreco::RegraPisCofins;
    struct Caso {
        Marca marca;
        const char* tributacao;
        bool monofasica;
        double base;
        // An empty optional means that no rate is given, which differs from a rate of 0.0. The
        // first brand's "03" row expects real zeros, its "10" row expects none.
        std::optional<double> pis, cofins;
    } casos[] = {
        {Marca::Mits, "00", false, 0, std::nullopt, std::nullopt},
        {Marca::Mits, "10", true, 0, std::nullopt, std::nullopt},
        {Marca::Mits, "06", false, 100, 1.65, 7.6},
        {Marca::Mits, "03", true, 0, 0.0, 0.0},
        {Marca::Mits, " 2", false, 100, 2.3, 10.8},
        {Marca::Mits, "11", false, 100, 1.65, 7.6},
        {Marca::Mits, "09", false, 100, std::nullopt, std::nullopt},
        {Marca::Suzu, "06", false, 100, std::nullopt, std::nullopt},
        {Marca::Suzu, "03", true, 0, std::nullopt, std::nullopt},
        {Marca::Suzu, "XY", false, 100, std::nullopt, std::nullopt},
    };
    for (const Caso& c : casos) {
        // In these rows the flag sets the base to 0 and its absence to 100, except for the first
        // brand's "00", which has base 0 without the flag. The second brand gets no rates, and its
        // "XY" passes because the code is not converted to a number.
        const auto r = RegraPisCofins(c.marca, c.tributacao, c.monofasica);
        EXPECT_DOUBLE_EQ(r.basePis, c.base) << c.tributacao;
        EXPECT_DOUBLE_EQ(r.baseCofins, c.base) << c.tributacao;
        EXPECT_EQ(r.pctPis, c.pis) << c.tributacao;
        EXPECT_EQ(r.pctCofins, c.cofins) << c.tributacao;
    }
    // The first brand reaches the rates with a code that is not a number.
    EXPECT_THROW(RegraPisCofins(Marca::Mits, "XY", false), kdt::ConvertError);
}

TEST(ListaPrecoLinha, ClassificationAlertOfTheSecondBrand) {
    CamposLinha c = Padrao();
    c.codigo = "09168-10025";
    c.ncm = "870830901234";  // 12 digits
    const std::string linha = MontaLinha(c);
    // The alert shows the code after the hyphen rule, and the NCM both as received and as cut by
    // the mode: mode 1 keeps 8708309012 out of the 12 digits.
    const auto l = LeLinha(linha, Marca::Suzu, 1, true);
    EXPECT_EQ(l.alerta,
              "0916810025                Alerta: Classificação Fiscal com mais de 10 dígitos "
              "[870830901234] - considerado [8708309012]");
    EXPECT_EQ(LeLinha(linha, Marca::Mits, 1, true).alerta, "");
    c.ncm = "8708309012";  // 10 digits: no alert
    EXPECT_EQ(LeLinha(MontaLinha(c), Marca::Suzu, 1, true).alerta, "");
    // A code longer than the column is cut at 25 characters.
    c.ncm = "87083090123";
    c.codigo = "ABCDEFGHIJKLMNOPQR";
    // Mode 0 keeps only 8 characters, yet the 11-digit NCM still raises the alert: the test is on
    // the length received, not on what is kept.
    const auto cortado = LeLinha(MontaLinha(c), Marca::Suzu, 0, false).alerta;
    // The 18 characters of the code plus 8 blanks put the A of "Alerta" at index 26, that is, a
    // 25-wide column and one separating blank.
    EXPECT_EQ(cortado.substr(0, 27), "ABCDEFGHIJKLMNOPQR        A");
}

TEST(ListaPrecoLinha, FieldsThatAreNotNumbersOrDatesRaise) {
    struct Caso {
        const char* nome;
        CamposLinha campos;
    };
    CamposLinha preco = Padrao();
    preco.precoLista = "00000ABC45";
    CamposLinha alternativo = Padrao();
    // A blank price is an error and is not taken as zero, unlike the empty NCM further down, which
    // converts to 0.
    alternativo.precoAlternativo = "";
    CamposLinha data = Padrao();
    // All digits, but 31 February does not exist, so the date itself is checked and not just its
    // characters.
    data.data = "310224";
    CamposLinha mes = Padrao();
    mes.data = "01AB24";
    CamposLinha ipi = Padrao();
    ipi.ipi = "X500";
    for (const Caso& c : {Caso{"preço", preco}, Caso{"alternativo", alternativo}, Caso{"data", data}, Caso{"mês", mes},
                          Caso{"ipi", ipi}}) {
        EXPECT_THROW(LeLinha(MontaLinha(c.campos), Marca::Mits, 0, false), kdt::ConvertError) << c.nome;
    }
    EXPECT_THROW(dms::listapreco::NcmNumerico("84A12300"), kdt::ConvertError);
    EXPECT_EQ(dms::listapreco::NcmNumerico(""), 0);
    // Ten digits exceed what 32 bits can hold (4294967295 at most), so the result needs a 64-bit
    // type.
    EXPECT_EQ(dms::listapreco::NcmNumerico("8708309012"), 8708309012LL);
}

TEST(ListaPrecoLinha, BlankLines) {
    EXPECT_TRUE(dms::listapreco::LinhaEmBranco(""));
    EXPECT_TRUE(dms::listapreco::LinhaEmBranco(std::string(137, ' ')));
    // A carriage return counts as blank, so an empty line of a file with Windows line ends is
    // still recognised once the line feed is gone.
    EXPECT_TRUE(dms::listapreco::LinhaEmBranco(" \t\r"));
    EXPECT_FALSE(dms::listapreco::LinhaEmBranco(MontaLinha(Padrao())));
}

TEST(ListaPrecoArquivo, StampInTheFileName) {
    struct Caso {
        const char* nome;
        const char* arquivo;
        const char* pasta;
        // A 14-digit stamp fits a double exactly, being far below 2^53, so the comparison loses no
        // digits.
        double carimbo;
    } casos[] = {
        {"LISTA_123.TXT", "LISTA_123.TXT", "", 123},
        {"LISTA.TXT", "LISTA.TXT", "", 0},
        {"A_B_C.txt", "A_B_C.txt", "", 0},
        {"C:\\Qor\\MITS_20261216093000.txt", "MITS_20261216093000.txt", "C:\\Qor\\", 20261216093000.0},
        {"/dados/qor/x_1.txt.TXT", "x_1.txt.TXT", "/dados/qor/", 1},
        {"SEMEXT_77", "SEMEXT_77", "", 77},
        {"", "", "", 0},
    };
    for (const Caso& c : casos) {
        // The stamp is the number after the underscore, without the extensions; "x_1.txt.TXT"
        // gives 1. A missing or non-numeric part gives 0 and does not raise. Both slash styles end
        // the folder, which keeps its final separator.
        const auto n = dms::listapreco::LeNomeArquivo(c.nome);
        EXPECT_EQ(n.nome, c.arquivo) << c.nome;
        EXPECT_EQ(n.caminho, c.pasta) << c.nome;
        EXPECT_DOUBLE_EQ(n.dtaHora, c.carimbo) << c.nome;
    }
}

TEST(ListaPrecoArquivo, EachRunGetsItsOwnWorkFileWithTheWholeStream) {
    dms::testing::TempDir dir;
    std::string conteudo(2048, 'x');
    // Distinct first and last bytes reveal a lost, shifted or repeated end, which a run of equal
    // characters could hide.
    conteudo[0] = 'a';
    conteudo[2047] = 'z';
    for (const std::string& texto : {conteudo, std::string(1023, 'y'), std::string(), std::string(3000, 'w')}) {
        const auto a = dms::listapreco::GravaArquivoTrabalho(dir.path(), Marca::Mits, 7, texto);
        // Same folder, brand, number and text as the call before, so the name must get its
        // uniqueness from something other than the arguments.
        const auto b = dms::listapreco::GravaArquivoTrabalho(dir.path(), Marca::Mits, 7, texto);
        EXPECT_NE(a, b);
        EXPECT_EQ(a.parent_path(), std::filesystem::path(dir.path()));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(a.filename().string().rfind("ImpPecaMIT_", 0), 0u);
        std::ifstream in(a, std::ios::binary);
        // The extra parentheses around the first iterator keep the compiler from reading this line
        // as a function declaration.
        const std::string lido((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(lido, texto);
    }
    const auto s = dms::listapreco::GravaArquivoTrabalho(dir.path(), Marca::Suzu, 7, "z");
    EXPECT_EQ(s.filename().string().rfind("ImpPecaSUZ_", 0), 0u);
}

TEST(ListaPrecoArquivo, CodeFormatter) {
    using dms::listapreco::TEditado;
    struct Caso {
        const char* mascara;
        const char* codigo;
        const char* edicao;
        const char* formatado;
    } casos[] = {
        {"LL-999999", "MR984375", "MR-984375", "MR-984375!573489RM"},  // filled completely
        {"LL-999999", "MR98", "MR-98____", "MR-98!89RM"},
        {"", "09168-10025", "09168-10025", "09168-10025!5200186190"},
        {">LL.999", "ab123", "AB.123", "AB.123!321BA"},
        {"99\\-99", "1234", "12-34", "12-34!4321"},
    };
    for (const Caso& c : casos) {
        TEditado e;
        e.SetaMascara(std::string(c.mascara) + ";0;");
        e.SetaTexto(c.codigo);
        EXPECT_EQ(e.EditText(), c.edicao) << c.mascara;
        // The result is the edited text without its unfilled places, then "!", then the code
        // reversed without separators: "MR98" shows as "MR-98____" and gives "MR-98!89RM". The
        // reversed half follows the mask's upper case, and drops the hyphen even when the mask is
        // empty.
        EXPECT_EQ(e.FormataCodigo(c.mascara), c.formatado) << c.mascara;
    }
}

TEST(ListaPrecoArquivo, AlertsAsCommaText) {
    EXPECT_EQ(dms::listapreco::TextoVirgulas({}), "");
    // Items are quoted and joined by commas, and a quote inside an item is doubled, so a reader
    // can split the list again.
    EXPECT_EQ(dms::listapreco::TextoVirgulas({"A1 Alerta: x", "B2 Alerta: \"y\""}),
              "\"A1 Alerta: x\",\"B2 Alerta: \"\"y\"\"\"");
}

}  // namespace

namespace {

// The day's import log, in a home folder of the test's own.
class ListaPrecoLog : public ::testing::Test {
protected:
    // The home folder is state shared by the whole process, so the old value is kept and put back
    // in TearDown, which runs even after a failed assertion.
    void SetUp() override {
        anterior_ = dms::TAplicacao::HomeFolder();
        dms::TAplicacao::SetHomeFolder(dir_.path());
    }
    void TearDown() override { dms::TAplicacao::SetHomeFolder(anterior_); }
    // Counts the entries of the folder, letting a test prove that no extra file was left behind.
    static std::size_t Arquivos(const std::string& pasta) {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(pasta)) ++n;
        return n;
    }
    dms::testing::TempDir dir_;
    std::string anterior_;
};

TEST_F(ListaPrecoLog, TheDaysLogIsCreatedAndAppendedTo) {
    dms::listapreco::TImportaPadrao importador;
    const auto arquivo = dms::listapreco::TImportaPadrao::ArquivoLog(kdt::Now());
    EXPECT_EQ(arquivo.parent_path(), std::filesystem::path(dir_.path()));
    EXPECT_EQ(arquivo.filename().string(), "ImportacaoQOR_" + kdt::FormatDateTime("yyyymmdd", kdt::Now()) + ".log");
    // An empty text must not even create the file.
    importador.GravaLog("");  // nothing
    EXPECT_FALSE(std::filesystem::exists(arquivo));
    importador.GravaLog("primeira");
    importador.GravaLog("segunda");
    const std::string texto = dms::testing::ReadFile(arquivo.string());
    // "dd/mm/yyyy hh:nn:ss - text"
    ASSERT_GE(texto.size(), 22u);
    EXPECT_EQ(texto[2], '/');
    // The stamp takes 19 characters, 10 for the date, a blank and 8 for the time, so the separator
    // starts at index 19. The size assertion above keeps substr from throwing on a short file.
    EXPECT_EQ(texto.substr(19, 11), " - primeira");
    EXPECT_NE(texto.find(" - segunda"), std::string::npos);
}

TEST_F(ListaPrecoLog, ALogFrom5000064BytesIsMovedAsideAfterTheLine) {
    dms::listapreco::TImportaPadrao importador;
    const auto arquivo = dms::listapreco::TImportaPadrao::ArquivoLog(kdt::Now());
    // One byte under the limit. The appended line takes the file past it, yet the file stays, so
    // the size compared is the one before the line is written.
    dms::testing::WriteFile(arquivo.string(), std::string(5'000'063, 'x'));
    importador.GravaLog("fica");
    EXPECT_TRUE(std::filesystem::exists(arquivo));
    EXPECT_EQ(Arquivos(dir_.path()), 1u);
    dms::testing::WriteFile(arquivo.string(), std::string(5'000'064, 'x'));
    importador.GravaLog("sai");
    EXPECT_FALSE(std::filesystem::exists(arquivo));
    ASSERT_EQ(Arquivos(dir_.path()), 1u);
    const auto movido = std::filesystem::directory_iterator(dir_.path())->path();
    // Only the length is compared, because the stamp in the new name goes down to milliseconds and
    // cannot be predicted.
    EXPECT_EQ(movido.filename().string().size(), std::string("ImportacaoQOR_yyyymmddhhnnsszzz.log").size());
    // Being larger than the starting size shows that the line was written before the file was
    // moved.
    EXPECT_GT(std::filesystem::file_size(movido), 5'000'064u);
    importador.GravaLog("volta");  // the next line goes to the day's name again
    EXPECT_TRUE(std::filesystem::exists(arquivo));
    EXPECT_EQ(Arquivos(dir_.path()), 2u);
}

TEST_F(ListaPrecoLog, LoggingNeverRaises) {
    // Folders cannot be created under /proc on Linux, whatever the user's rights, so the write is
    // bound to fail and GravaLog has to swallow the error. TearDown restores the home folder here
    // too.
    dms::TAplicacao::SetHomeFolder("/proc/nao-existe/pasta");
    dms::listapreco::TImportaPadrao importador;
    EXPECT_NO_THROW(importador.GravaLog("linha"));
}

}  // namespace
