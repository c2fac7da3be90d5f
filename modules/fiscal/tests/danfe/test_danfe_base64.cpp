// GeraDanfeBase64 of the NF-e module in a session of the demo company: the
// base64 PDF of an authorised invoice, its temporary file, the renderer the
// branch names and the general-functions module it needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "danfe_teste.h"
#include "dms/aplicacao.h"
#include "dms/bibliotecas_danfe.h"
#include "dms/danfe.h"
#include "dms/danfe_param.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"
#include "dms/transport/session.h"
#include "kdt/base64.h"

namespace dms::testing {
namespace {

namespace fs = std::filesystem;

// The PDF files of a folder (not below it).
int PdfsEm(const std::string& pasta) {
    // Only the exact lower-case extension .pdf counts. A folder that does not exist makes
    // directory_iterator throw, so a wrong path fails the test instead of passing as zero files.
    int n = 0;
    for (const auto& e : fs::directory_iterator(pasta))
        if (e.path().extension() == ".pdf") ++n;
    return n;
}

// Points TEMP at a folder of the test's own, so that counting the PDFs there shows whether the
// renderer removed its temporary file. The PDFs the tests write themselves go to saida_, a second
// folder, and so never disturb that count.
class DanfeBase64Test : public ModuleSuite {
protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        const char* temp = std::getenv("TEMP");
        // The value is copied because a later setenv may invalidate the pointer getenv returned.
        // An empty optional means TEMP was unset, which TearDown restores with unsetenv rather
        // than with an empty value.
        if (temp) tempAntes = temp;
        ::setenv("TEMP", temp_.path().c_str(), 1);
    }
    void TearDown() override {
        if (tempAntes) ::setenv("TEMP", tempAntes->c_str(), 1);
        else ::unsetenv("TEMP");
    }

    // Opens a client session with the modules the rendering needs. Passing false leaves out
    // TdmFuncoesGeraisServer, the case in which GeraDanfeBase64 must raise.
    static std::unique_ptr<client::Client> Sessao(bool comFuncoesGerais = true) {
        std::vector<Criadm> modulos = {{"TdmGeralServer", nlohmann::json::array({""})}};
        if (comFuncoesGerais) modulos.push_back({"TdmFuncoesGeraisServer", nlohmann::json::array({""})});
        modulos.push_back({"TdmNotaFiscalEletronicaServer"});
        auto c = Session(modulos);
        // Company 1 and branch 1 are the same pair that Gera passes to GeraDanfeBase64.
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TdmNotaFiscalEletronicaServer", "AtribuiConexao", {nullptr});
        return c;
    }

    // GeraDanfeBase64 in the session's own context; the error's text when it raises.
    std::string Gera(client::Client& c, const std::string& xml, std::string& pdf,
                     const std::string& moduloDanfe = "") {
        // Stays empty when nothing is raised, so callers compare the result with "" for success.
        std::string erro;
        InSession(c.SessionId(), [&] {
            auto* m = dynamic_cast<TdmNotaFiscalEletronicaServer*>(
                SessionById(c.SessionId())->FindModule("TdmNotaFiscalEletronicaServer"));
            // ASSERT_NE returns from the lambda only: Gera then still answers "", with the test
            // already marked as failed.
            ASSERT_NE(m, nullptr);
            // The session's renderer name is kept and put back after the catch, so a name such as
            // "OutraDanfe" lasts for one call and does not reach the next Gera on the same
            // session.
            const std::string antes = m->Aplicacao->ModuloDanfe();
            m->Aplicacao->SetModuloDanfe(moduloDanfe);
            try {
                GeraDanfeBase64(*m, 1, 1, xml, kChaveDanfe, pdf);
            } catch (const std::exception& e) {
                erro = e.what();
            }
            m->Aplicacao->SetModuloDanfe(antes);
        });
        return erro;
    }
    std::string Grava(const std::string& base64, const std::string& nome) {
        const std::string arquivo = saida_ / nome;
        nfeutil::Base64ToPdf(base64, arquivo);
        return arquivo;
    }

    TempDir temp_, saida_;
    std::optional<std::string> tempAntes;
};

TEST_F(DanfeBase64Test, AnAuthorisedInvoiceBecomesBase64PdfAndItsFileIsGone) {
    auto c = Sessao();
    std::string pdf;
    ASSERT_EQ(Gera(*c, NfeProc(), pdf), "");
    ASSERT_FALSE(pdf.empty());
    const std::string arquivo = Grava(pdf, "uma.pdf");
    EXPECT_EQ(ReadFile(arquivo).substr(0, 5), "%PDF-");
    EXPECT_EQ(PaginasPdf(arquivo), 1);
    // pdfinfo prints the document's properties, not its page text, so this finds the key in the
    // metadata.
    EXPECT_NE(Saida("pdfinfo '" + arquivo + "'").find(kChaveDanfe), std::string::npos);
    // Two decimals and thousands separators.
    const std::string texto = TextoPdf(arquivo);
    EXPECT_NE(texto.find("1.234,56"), std::string::npos) << texto;
    // A value with four decimals must not reach the page in that form.
    EXPECT_EQ(texto.find("10,1234"), std::string::npos);
    EXPECT_EQ(PdfsEm(temp_.path()), 0);

    // The same text through SalvaPDF with PdfDanfe: the same bytes.
    TDanfe d;
    d.SetChaveNfe(kChaveDanfe);
    d.SetPdfDanfe(pdf);
    std::string salvo;
    // SalvaPDF gets only the folder: it builds the name from the key plus "-nfe.pdf" and hands the
    // full path back in salvo.
    d.SalvaPDF(saida_.path(), salvo);
    EXPECT_EQ(salvo, saida_ / (std::string(kChaveDanfe) + "-nfe.pdf"));
    EXPECT_EQ(ReadFile(salvo), ReadFile(arquivo));
}

TEST_F(DanfeBase64Test, SixtyItemsGiveSeveralPagesEachWithTheKey) {
    auto c = Sessao();
    std::string pdf;
    ASSERT_EQ(Gera(*c, NfeProc({.itens = 60}), pdf), "");
    const std::string arquivo = Grava(pdf, "sessenta.pdf");
    const int paginas = PaginasPdf(arquivo);
    // Fatal, because with a single page the loop below would prove nothing about continuation
    // pages.
    ASSERT_GE(paginas, 2);
    // Pages count from 1. The key is searched as printed, its 44 digits in eleven groups of four.
    for (int i = 1; i <= paginas; ++i)
        EXPECT_NE(TextoPdf(arquivo, i).find("3525 0312 3456 7800 0195 5500 1000 0001 2310 0000 1238"),
                  std::string::npos)
            << i;
}

TEST_F(DanfeBase64Test, WithoutTempTheDataFolderIsUsedAndLeftClean) {
    auto c = Sessao();
    ::unsetenv("TEMP");
    std::string pasta;
    InSession(c->SessionId(), [&] { pasta = PastaDadosServidor(); });
    // The data folder may already hold PDFs, so the count is compared with the one taken before
    // rather than with zero.
    const int antes = PdfsEm(pasta);
    std::string pdf;
    ASSERT_EQ(Gera(*c, NfeProc(), pdf), "");
    EXPECT_EQ(Grava(pdf, "dados.pdf").empty(), false);
    EXPECT_EQ(PdfsEm(pasta), antes);
    ::setenv("TEMP", "", 1);  // empty counts as unset
    ASSERT_EQ(Gera(*c, NfeProc(), pdf), "");
    EXPECT_EQ(PdfsEm(pasta), antes);
}

TEST_F(DanfeBase64Test, WithoutAPdfItRaises) {
    auto c = Sessao();
    // Starts filled, so that the empty value checked below proves the failing call cleared it.
    std::string pdf = "antes";
    EXPECT_NE(Gera(*c, NfeProc(), pdf, "OutraDanfe"), "");
    EXPECT_EQ(pdf, "");
    // A cleared name is the built-in renderer.
    EXPECT_EQ(Gera(*c, NfeProc(), pdf, ""), "");
    EXPECT_FALSE(pdf.empty());
    // An NF-e the renderer cannot read.
    EXPECT_NE(Gera(*c, "<NFe/>", pdf), "");
    // Covers the failed calls as well as the successful one: none may leave a file behind.
    EXPECT_EQ(PdfsEm(temp_.path()), 0);

    // A session without the general-functions module.
    auto sem = Sessao(false);
    const std::string erro = Gera(*sem, NfeProc(), pdf);
    EXPECT_NE(erro.find("TdmFuncoesGeraisServer"), std::string::npos) << erro;
}

TEST_F(DanfeBase64Test, TwoSessionsAtOnceGetTheirOwnBytes) {
    auto a = Sessao();
    auto b = Sessao();
    std::string pdfA, pdfB, erroA, erroB;
    // Each thread has its own session, result and error text, while both share the TEMP folder and
    // pass the same key. Only the infCpl text tells the results apart. The loop stops at the first
    // error, so a later success cannot overwrite it.
    std::thread ta([&] {
        for (int i = 0; i < 3 && erroA.empty(); ++i) erroA = Gera(*a, NfeProc({.infCpl = "Sessao A"}), pdfA);
    });
    std::thread tb([&] {
        for (int i = 0; i < 3 && erroB.empty(); ++i) erroB = Gera(*b, NfeProc({.infCpl = "Sessao B"}), pdfB);
    });
    // Both threads must end before the strings they write are read.
    ta.join();
    tb.join();
    ASSERT_EQ(erroA, "");
    ASSERT_EQ(erroB, "");
    EXPECT_NE(TextoPdf(Grava(pdfA, "a.pdf")).find("Sessao A"), std::string::npos);
    EXPECT_NE(TextoPdf(Grava(pdfB, "b.pdf")).find("Sessao B"), std::string::npos);
    EXPECT_EQ(PdfsEm(temp_.path()), 0);
}

}  // namespace
}  // namespace dms::testing
