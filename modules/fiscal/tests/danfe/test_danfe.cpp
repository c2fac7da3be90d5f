// TDanfe and the built-in renderer: what reaches the renderer from Imprime
// and from SalvaPDF, the ready base64 PDF, the renderer's choice by name, the
// print command, and the PDF read back with poppler and zbar.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "danfe_teste.h"
#include "dms/aplicacao.h"
#include "dms/bibliotecas_danfe.h"
#include "dms/danfe.h"
#include "dms/danfe_param.h"
#include "dms/testing/support.h"
#include "kdt/base64.h"
#include "kdt/dates.h"

namespace dms::testing {
namespace {

namespace fs = std::filesystem;

// A renderer that records the parameter objects it receives.
struct Gravador {
    // Declared before registro, so both lists exist before the callbacks are registered and
    // outlive the registration.
    std::vector<nfeutil::TDanfeParam> impressos, gravados;
    // The callbacks capture this, so a Gravador must stay where it was created. Tests select it by
    // setting NomeModulo to "Gravador".
    RegistroBibliotecaDanfe registro{"Gravador",
                                     {[this](const nfeutil::TDanfeParam& p) { impressos.push_back(p); },
                                      [this](const nfeutil::TDanfeParam& p, const std::string&, std::string& a) {
                                          // No file is written; the made-up name lets a test see
                                          // that it reaches the caller.
                                          gravados.push_back(p);
                                          a = "gravado.pdf";
                                      }}};
};

// Gives each test its own data folder and a fake print command, so that printing, logging and
// saving can be checked through files.
class DanfeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Logs and the NFCeDanfe folder go under the application's home, so they land in the
        // temporary folder too.
        TAplicacao::SetHomeFolder(home.path());
        // The print command: records its arguments and keeps a copy of the file.
        script = home / "imprime.sh";
        // The copy is needed because the file handed to the command may be deleted once it
        // returns. Arguments are appended, one line per print, so repeated prints stay visible.
        WriteFile(script, "#!/bin/sh\necho \"$@\" >> '" + (home / "impressoes.txt") + "'\ncp \"$1\" '" +
                              (home / "impresso.pdf") + "'\n");
        ::chmod(script.c_str(), 0755);
        ::setenv("DMS_DANFE_PRINT_COMMAND", script.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("DMS_DANFE_PRINT_COMMAND");
        // The home folder is global to the process and would otherwise point the next test at a
        // deleted directory.
        TAplicacao::SetHomeFolder("");
    }
    // A missing file reads as empty, so "" means that nothing was printed.
    std::string Impressoes() const { return FileExists(home / "impressoes.txt") ? ReadFile(home / "impressoes.txt") : ""; }
    std::string Log() const { return FileExists(home / "logeis.txt") ? ReadFile(home / "logeis.txt") : ""; }

    // A PDF of the renderer with the parameter object as given.
    std::string Pdf(nfeutil::TDanfeParam p, const std::string& nome = "danfe.pdf") {
        const std::string arquivo = pdfs / nome;
        // The temporary stream closes at the end of this statement, so the PDF is complete on disk
        // when the path is returned.
        std::ofstream(arquivo, std::ios::binary) << RenderizaDanfePdf(p);
        return arquivo;
    }

    // Output PDFs are kept apart from the data folder, so saved files don't mix with logs and
    // print records.
    TempDir home, pdfs;
    std::string script;
};

// Pins the initial values that the other tests build on when they set only a few members.
TEST_F(DanfeTest, CreateSetsTheDefaults) {
    TDanfe d;
    EXPECT_EQ(d.NomeModulo, "VeskDmsNfeDanfe");
    EXPECT_EQ(d.TipoIntegracaoNFe(), TTipoIntegracaoNFe::tiNenhuma);
    EXPECT_FALSE(d.ValorLiquido());
    EXPECT_FALSE(d.ImpMarcaAguaReimpNF());
    EXPECT_FALSE(d.ImpMarcaAguaCancelada());
    EXPECT_FALSE(d.IncluiICMSSTDestacNaDescrProd());
    EXPECT_FALSE(d.ImprimirDireto());
    EXPECT_EQ(d.RegimeEspecialST, "");
    EXPECT_EQ(d.CasasDecimais, 0);
    EXPECT_EQ(d.PdfDanfe(), "");
}

// Compares the two routes with one set of values: both pass the common members, but SalvaPDF
// leaves four at their initial state.
TEST_F(DanfeTest, ImprimePassesEveryMemberAndSalvaPdfKeepsFourOfThemInitial) {
    Gravador g;
    TDanfe d;
    d.NomeModulo = "Gravador";
    d.SetNFe("<xml/>");
    d.CasasDecimais = 3;
    d.ImprimeSeparadorMilhar = true;
    d.SetValorLiquido(true);
    d.SetLogotipo("logo");
    d.SetImpMarcaAguaReimpNF(true);
    d.SetImpMarcaAguaCancelada(true);
    d.SetIncluiICMSSTDestacNaDescrProd(true);
    d.RegimeEspecialST = "Regime especial";
    d.SetUtiliza4DecimaisPecas(true);
    d.LocalArquivoLogo = "/tmp/logo.png";
    d.TextoEmMarcaDagua = "CÓPIA";
    // Set to a text that differs from TextoEmMarcaDagua, so the check for "CÓPIA" below would
    // notice if the two were mixed up.
    d.SetMarcaDagua("não passa");
    // Longer than the 255 characters that reach the renderer; the check below expects the cut.
    d.sPbUsuario = std::string(300, 'u');
    d.tPbDataHora = kdt::EncodeDateTime(2026, 12, 17, 8, 30, 0, 0);
    d.Imprime();
    std::string arquivo;
    d.SalvaPDF(pdfs.path(), arquivo);
    // ASSERT, not EXPECT: the code below takes element 0 of each list.
    ASSERT_EQ(g.impressos.size(), 1u);
    ASSERT_EQ(g.gravados.size(), 1u);
    EXPECT_EQ(arquivo, "gravado.pdf");

    // Members that must arrive the same through Imprime and SalvaPDF.
    for (const auto* p : {&g.impressos[0], &g.gravados[0]}) {
        EXPECT_FALSE(p->Flag);
        EXPECT_TRUE(p->ImpMarcaAguaReimpNF);
        EXPECT_TRUE(p->ImprimeSeparadorMilhar);
        EXPECT_EQ(p->Logotipo, "logo");
        EXPECT_TRUE(p->ValorLiquido);
        EXPECT_EQ(p->CasasDecimais, 3);
        EXPECT_EQ(p->Xml, "<xml/>");
        EXPECT_EQ(p->DataHora, d.tPbDataHora);
        EXPECT_EQ(p->Usuario, std::string(255, 'u'));
        EXPECT_TRUE(p->ImpMarcaAguaCancelada);
        EXPECT_TRUE(p->IncluiICMSSTDestacNaDescrProd);
    }
    const auto& imp = g.impressos[0];
    // These four were set on the object and reach the renderer when printing.
    EXPECT_EQ(imp.RegimeEspecialST, "Regime especial");
    EXPECT_TRUE(imp.Utiliza4DecimaisPecas);
    EXPECT_EQ(imp.LocalArquivoLogo, "/tmp/logo.png");
    EXPECT_EQ(imp.TextoEmMarcaDagua, "CÓPIA");
    const auto& pdf = g.gravados[0];
    // When saving, the same four arrive empty or false although the object still holds them.
    EXPECT_EQ(pdf.RegimeEspecialST, "");
    EXPECT_FALSE(pdf.Utiliza4DecimaisPecas);
    EXPECT_EQ(pdf.LocalArquivoLogo, "");
    EXPECT_EQ(pdf.TextoEmMarcaDagua, "");
}

TEST_F(DanfeTest, ReadyBase64PdfIsWrittenUnderTheKeyWithoutTheRenderer) {
    Gravador g;
    // Control bytes and 0xFF show that the decoded content is written byte for byte, not as text.
    const std::string bytes = "%PDF-1.4\n\x01\x02\xff binário\n%%EOF\n";
    TDanfe d;
    d.NomeModulo = "Gravador";
    d.SetChaveNfe(kChaveDanfe);
    d.SetPdfDanfe(kdt::Base64Encode(bytes));
    // A starting value makes it visible that SalvaPDF replaces the name.
    std::string arquivo = "antes";
    d.SalvaPDF(pdfs.path(), arquivo);
    EXPECT_EQ(arquivo, pdfs / (std::string(kChaveDanfe) + "-nfe.pdf"));
    EXPECT_EQ(ReadFile(arquivo), bytes);
    // The recorder was selected by name, so its empty list proves that the ready PDF bypassed the
    // renderer.
    EXPECT_TRUE(g.gravados.empty());

    // Imprime: "NFCeDanfe" of the data folder, printed when asked.
    const std::string destino = home / ("NFCeDanfe/" + std::string(kChaveDanfe) + "-nfe.pdf");
    d.Imprime();
    EXPECT_EQ(ReadFile(destino), bytes);
    // With ImprimirDireto off the file is only stored and logged, and the print command is not
    // run.
    EXPECT_EQ(Impressoes(), "");
    EXPECT_NE(Log().find("DANFE gravado em " + destino), std::string::npos) << Log();
    d.SetImprimirDireto(true);
    d.Imprime();
    // The command's only argument is the stored file's path; echo adds the line break.
    EXPECT_EQ(Impressoes(), destino + "\n");
    EXPECT_TRUE(g.impressos.empty());

    // Not base64: an error, nothing written.
    d.SetPdfDanfe("não é base64!");
    EXPECT_THROW(d.SalvaPDF(home / "outra", arquivo), std::runtime_error);
}

TEST_F(DanfeTest, RendererIsChosenByNameAndAnUnknownNameWritesNothing) {
    TDanfe d;
    d.SetNFe(NfeProc());
    // An empty name stands for the built-in renderer, and the object shows the name it settled on.
    d.NomeModulo = "";
    std::string arquivo;
    d.SalvaPDF(pdfs.path(), arquivo);
    EXPECT_EQ(d.NomeModulo, "VeskDmsNfeDanfe");
    ASSERT_FALSE(arquivo.empty());
    EXPECT_EQ(fs::path(arquivo).parent_path(), fs::path(pdfs.path()));
    EXPECT_EQ(ReadFile(arquivo).substr(0, 5), "%PDF-");
    EXPECT_EQ(PaginasPdf(arquivo), 1);

    // The extension and letter case don't matter when the name is looked up.
    for (const char* nome : {"VeskDmsNfeDanfe.dll", "vESKdMSnFEdANFE"}) {
        d.NomeModulo = nome;
        std::string outro;
        d.SalvaPDF(pdfs.path(), outro);
        EXPECT_FALSE(outro.empty()) << nome;
    }
    // Names that match no renderer, including paths to real files, are refused: the output name is
    // emptied and not even the target folder is created.
    for (const char* nome : {"OutraDanfe", "../../lib/libc.so.6", "/bin/sh"}) {
        d.NomeModulo = nome;
        std::string outro = "antes";
        d.SalvaPDF(home / "vazia", outro);
        EXPECT_EQ(outro, "") << nome;
        EXPECT_FALSE(fs::exists(home / "vazia")) << nome;
        // Printing with an unknown renderer must be just as silent; the check after the loop
        // covers all three names.
        d.Imprime();
    }
    EXPECT_EQ(Impressoes(), "");

    // A document the renderer cannot read: no file and no error.
    d.NomeModulo = "VeskDmsNfeDanfe";
    d.SetNFe("<nfeProc/>");
    d.SalvaPDF(home / "vazia", arquivo);
    EXPECT_EQ(arquivo, "");
    EXPECT_NE(Log().find("infNFe"), std::string::npos) << Log();
}

// The counterpart with real PDFs: the members that only Imprime passes show up in the printed text
// and are missing from the saved one.
TEST_F(DanfeTest, ImprimeHandsTheRenderedPdfToThePrintCommandWithImprimeOnlyMembers) {
    TDanfe d;
    d.SetNFe(NfeProc());
    d.SetUtiliza4DecimaisPecas(true);
    d.TextoEmMarcaDagua = "SEGUNDA VIA";
    d.RegimeEspecialST = "Regime especial de ST 123/2024";
    d.Imprime();
    const std::string args = Impressoes();
    ASSERT_NE(args, "");
    // The temporary file's name contains the access key, so the printed document can be recognised
    // by it.
    EXPECT_NE(args.find(std::string(kChaveDanfe)), std::string::npos);
    // Reads the copy made by the script, since the original is already gone.
    const std::string impresso = TextoPdf(home / "impresso.pdf");
    EXPECT_NE(impresso.find("10,1234"), std::string::npos) << impresso;
    EXPECT_NE(impresso.find("SEGUNDA VIA"), std::string::npos);
    EXPECT_NE(impresso.find("Regime especial de ST 123/2024"), std::string::npos);
    // The printed file is not left behind.
    EXPECT_FALSE(fs::exists(args.substr(0, args.size() - 1)));

    std::string arquivo;
    // Same object, no member changed: the differences below come from SalvaPDF alone.
    d.SalvaPDF(pdfs.path(), arquivo);
    const std::string salvo = TextoPdf(arquivo);
    // The longer text has to be ruled out separately, because 10,12 is also found inside 10,1234.
    EXPECT_EQ(salvo.find("10,1234"), std::string::npos);
    EXPECT_NE(salvo.find("10,12"), std::string::npos);
    EXPECT_EQ(salvo.find("SEGUNDA VIA"), std::string::npos);
    EXPECT_EQ(salvo.find("Regime especial"), std::string::npos);

    // No command set: nothing printed, a log line.
    ::unsetenv("DMS_DANFE_PRINT_COMMAND");
    ::unlink((home / "impressoes.txt").c_str());
    d.Imprime();
    EXPECT_EQ(Impressoes(), "");
    // The log line names the missing setting.
    EXPECT_NE(Log().find("danfe_print_command"), std::string::npos) << Log();
}

// Switches on one parameter at a time and looks at the text of the resulting PDF.
TEST_F(DanfeTest, MembersChangeWhatIsPrinted) {
    nfeutil::TDanfeParam base;
    // The items carry an ST value, so the first case can show that it stays hidden until its
    // option is set.
    base.Xml = NfeProc({.icmsSt = "2.50"});
    struct Caso {
        const char* nome;
        std::function<void(nfeutil::TDanfeParam&)> muda;
        // Texts that must appear and texts that must not.
        std::vector<std::string> com, sem;
    };
    // The first case changes nothing and fixes the baseline: two decimals, no thousands separator,
    // no watermark.
    const std::vector<Caso> casos = {
        {"padrão", [](auto&) {}, {"10,12", "1234,56"}, {"10,1234", "1.234,56", "CANCELADA", "SEM VALOR FISCAL", "ICMS-ST"}},
        {"quatro decimais", [](auto& p) { p.Utiliza4DecimaisPecas = true; }, {"10,1234", "1,0000"}, {}},
        {"separador de milhar", [](auto& p) { p.ImprimeSeparadorMilhar = true; }, {"1.234,56"}, {"1234,56"}},
        {"três casas", [](auto& p) { p.CasasDecimais = 3; }, {"1234,560"}, {}},
        {"cancelada", [](auto& p) { p.ImpMarcaAguaCancelada = true; }, {"CANCELADA"}, {"REIMPRESSÃO"}},
        {"reimpressão", [](auto& p) { p.ImpMarcaAguaReimpNF = true; }, {"REIMPRESSÃO"}, {"CANCELADA"}},
        {"ICMS-ST na descrição", [](auto& p) { p.IncluiICMSSTDestacNaDescrProd = true; }, {"ICMS-ST: 2,50"}, {}},
        {"valor líquido", [](auto& p) { p.ValorLiquido = true; }, {"V.LÍQUIDO"}, {}},
        {"usuário e data", [](auto& p) {
             p.Usuario = "MARIA";
             p.DataHora = kdt::EncodeDateTime(2026, 12, 17, 8, 30, 5, 0);
         }, {"Impresso por MARIA em 17/12/2026 08:30:05"}, {}},
    };
    for (const auto& c : casos) {
        // Starts from a fresh copy each time, so one case's option can't leak into the next.
        nfeutil::TDanfeParam p = base;
        c.muda(p);
        const std::string texto = TextoPdf(Pdf(p));
        // The case name goes into the message, since all cases share these two checks.
        for (const auto& t : c.com) EXPECT_NE(texto.find(t), std::string::npos) << c.nome << ": " << t;
        for (const auto& t : c.sem) EXPECT_EQ(texto.find(t), std::string::npos) << c.nome << ": " << t;
    }
    // Homologation: the environment's watermark.
    base.Xml = NfeProc({.ambiente = 2});
    EXPECT_NE(TextoPdf(Pdf(base)).find("SEM VALOR FISCAL"), std::string::npos);
}

TEST_F(DanfeTest, TheDanfeShowsItsBlocksAndTheKeyOnEveryPage) {
    nfeutil::TDanfeParam p;
    // Enough items to force a second page, which the per-page checks need.
    p.Xml = NfeProc({.itens = 60});
    const std::string arquivo = Pdf(p);
    const int paginas = PaginasPdf(arquivo);
    ASSERT_GE(paginas, 2);
    // The key must also be found in what pdfinfo reports about the file, not just in the page
    // text.
    const std::string info = Saida("pdfinfo '" + arquivo + "'");
    EXPECT_NE(info.find(kChaveDanfe), std::string::npos) << info;
    std::string todas;
    for (int i = 1; i <= paginas; ++i) {
        const std::string t = TextoPdf(arquivo, i);
        // The 44 digits are printed in eleven groups of four, so searching for the plain key would
        // miss them.
        EXPECT_NE(t.find("3525 0312 3456 7800 0195 5500 1000 0001 2310 0000 1238"), std::string::npos) << i;
        // Each sheet shows its number and the total, such as FOLHA 1/2 on a two-page document.
        EXPECT_NE(t.find("FOLHA " + std::to_string(i) + "/" + std::to_string(paginas)), std::string::npos) << i;
        todas += t;
    }
    // Searched in the joined text, because a block may stand on any page. Some values check
    // formatting too: the XML's 12345678909 is expected as 123.456.789-09 and 2025-04-04 as
    // 04/04/2025.
    for (const char* bloco :
         {"RECEBEMOS DE Concessionaria Demo Ltda", "DATA DE RECEBIMENTO", "DANFE", "CHAVE DE ACESSO",
          "NATUREZA DA OPERAÇÃO", "Venda de pecas", "PROTOCOLO DE AUTORIZAÇÃO DE USO", "135250000000001",
          "DESTINATÁRIO / REMETENTE", "Cliente Demo", "123.456.789-09", "FATURA / DUPLICATAS", "04/04/2025",
          "CÁLCULO DO IMPOSTO", "TRANSPORTADOR / VOLUMES TRANSPORTADOS", "DADOS DO PRODUTO / SERVIÇO",
          "DADOS ADICIONAIS", "Pedido 4711", "12.345.678/0001-95"})
        EXPECT_NE(todas.find(bloco), std::string::npos) << bloco;
    // Every item once, in order.
    std::size_t pos = 0;
    for (int i = 1; i <= 60; ++i) {
        const std::string codigo = fmt::format("PC-{:03}", i);
        // Each search starts at the previous hit, so a code printed out of order is not found.
        // ASSERT stops at the first gap, since npos would make the next start useless.
        pos = todas.find(codigo, pos);
        ASSERT_NE(pos, std::string::npos) << codigo;
    }
    // Nothing beyond the last item may appear.
    EXPECT_EQ(todas.find("PC-061"), std::string::npos);
}

TEST_F(DanfeTest, TheRecipientsStateRegistrationIsPrintedWhole) {
    // The longest registrations of the schema (14 digits) and Minas Gerais' 13.
    for (const std::string ie : {"0623079040081", "12345678901234"}) {
        // Adds the registration being tried to a failure message.
        SCOPED_TRACE(ie);
        nfeutil::TDanfeParam p;
        p.Xml = NfeProc({.ieDestinatario = ie});
        const std::string texto = TextoPdf(Pdf(p));
        EXPECT_NE(texto.find(ie), std::string::npos) << texto;
        // Rules out a shortened form such as "06230790...".
        EXPECT_EQ(texto.find(ie.substr(0, 8) + "..."), std::string::npos);
    }
}

// Renders the page as a picture and scans it, so the bars themselves are checked and not the text
// beneath them.
TEST_F(DanfeTest, TheBarsAreTheAccessKeyInCode128) {
    nfeutil::TDanfeParam p;
    p.Xml = NfeProc();
    const std::string arquivo = Pdf(p);
    const std::string png = pdfs / "pagina";
    // With -singlefile pdftoppm adds only ".png" to the given name, without a page number. 300 dpi
    // keeps the narrow bars readable for the scanner.
    Saida("pdftoppm -r 300 -f 1 -l 1 -png -singlefile '" + arquivo + "' '" + png + "'");
    ASSERT_TRUE(FileExists(png + ".png"));
    const std::string lido = Saida("zbarimg -q '" + png + ".png'");
    // zbarimg prints the symbology before the data, one line per code, so equality also means that
    // no other barcode was found on the page.
    EXPECT_EQ(lido, "CODE-128:" + std::string(kChaveDanfe) + "\n");
}

TEST_F(DanfeTest, LongComplementaryInformationContinuesOnTheNextPage) {
    std::string longa;
    // Numbered lines show where the text breaks and whether its end survives.
    for (int i = 1; i <= 40; ++i) longa += fmt::format("Linha {} das informações complementares;", i);
    nfeutil::TDanfeParam p;
    p.Xml = NfeProc({.infCpl = longa});
    const std::string arquivo = Pdf(p);
    // Exactly two pages: the one item fits on the first, and only the complementary text runs
    // over.
    ASSERT_EQ(PaginasPdf(arquivo), 2);
    EXPECT_NE(TextoPdf(arquivo, 1).find("Linha 1 das"), std::string::npos);
    const std::string segunda = TextoPdf(arquivo, 2);
    EXPECT_NE(segunda.find("DADOS ADICIONAIS (CONTINUAÇÃO)"), std::string::npos);
    // The last line on the continuation page shows that the end of the text was not cut off.
    EXPECT_NE(segunda.find("Linha 40 das"), std::string::npos);
    EXPECT_EQ(TextoPdf(arquivo).find("Linha 41"), std::string::npos);
}

TEST_F(DanfeTest, APngLogoIsDrawnAndAnotherKindIsLeftOut) {
    // A PNG: a small picture of a DANFE page.
    const std::string png = home / "logo.png";
    // Uses a rendered page as the logo, so the test needs no image file of its own; the low
    // resolution keeps it small.
    Saida("pdftoppm -r 10 -f 1 -l 1 -png -singlefile '" + Pdf([] {
              nfeutil::TDanfeParam p;
              p.Xml = NfeProc();
              return p;
          }()) + "' '" + home / "logo" + "'");
    ASSERT_TRUE(FileExists(png));
    const std::string bytes = ReadFile(png);

    nfeutil::TDanfeParam p;
    p.Xml = NfeProc();
    p.Logotipo = bytes;
    // pdfimages lists the pictures embedded in a PDF, one row each, with "image" as the type.
    EXPECT_NE(Saida("pdfimages -list '" + Pdf(p, "com.pdf") + "'").find("image"), std::string::npos);
    // With the bytes cleared, a picture in the next PDF can only come from the file path.
    p.Logotipo.clear();
    p.LocalArquivoLogo = png;
    const std::string doArquivo = Saida("pdfimages -list '" + Pdf(p, "arquivo.pdf") + "'");
    EXPECT_NE(doArquivo.find("image"), std::string::npos) << doArquivo;

    p.LocalArquivoLogo.clear();
    // A GIF signature is enough to be recognised as not PNG: the PDF is still made, without a
    // picture, and the log says why.
    p.Logotipo = "GIF89a...";
    const std::string sem = Saida("pdfimages -list '" + Pdf(p, "sem.pdf") + "'");
    EXPECT_EQ(sem.find("image"), std::string::npos) << sem;
    EXPECT_NE(Log().find("não é uma imagem PNG"), std::string::npos) << Log();
}

// Saves the same invoice from two threads at once; as the key is the same, only the file naming
// keeps the results apart.
TEST_F(DanfeTest, TwoSessionsSavingTheSameInvoiceGetTheirOwnFiles) {
    // Four saves for each of two sessions give eight result slots.
    constexpr int kVezes = 4;
    // Sized before the threads start and not resized later, so they can write to it without a
    // lock.
    std::vector<std::string> arquivos(2 * kVezes), textos(2 * kVezes);
    std::vector<std::thread> sessoes;
    for (int s = 0; s < 2; ++s)
        sessoes.emplace_back([&, s] {
            for (int i = 0; i < kVezes; ++i) {
                TDanfe d;
                d.SetNFe(NfeProc());
                d.sPbUsuario = "SESSAO" + std::to_string(s);
                // Each thread fills only its own slots: session 1 with i = 2 writes slot 6, and
                // session 0 stays within 0 to 3.
                d.SalvaPDF(pdfs.path(), arquivos[s * kVezes + i]);
            }
        });
    // The results may be read only after both threads have ended.
    for (auto& t : sessoes) t.join();
    std::set<std::string> nomes(arquivos.begin(), arquivos.end());
    // A set drops duplicates, so equal sizes mean eight different names.
    EXPECT_EQ(nomes.size(), arquivos.size());
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < kVezes; ++i) {
            const std::string& a = arquivos[s * kVezes + i];
            ASSERT_FALSE(a.empty());
            EXPECT_NE(a.find(kChaveDanfe), std::string::npos);
            // The user name printed inside proves that a file holds its own session's output and
            // was not overwritten by the other.
            EXPECT_NE(TextoPdf(a).find("Impresso por SESSAO" + std::to_string(s)), std::string::npos) << a;
        }
}

}  // namespace
}  // namespace dms::testing
