// The confinement of client-named log folders and files to the server's log
// folder, whatever form the client writes them in.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/aplicacao.h"
#include "dms/testing/support.h"
#include "pasta_log.h"

namespace {

namespace fs = std::filesystem;
using namespace dms::funcoesgerais;

// The server's log folder in a temporary folder for one test.
class PastaLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The home folder is static state shared by the whole process, so the old value is kept
        // here for TearDown to put back; without that, later tests would run against this test's
        // folder.
        anterior_ = dms::TAplicacao::HomeFolder();
        dms::TAplicacao::SetHomeFolder(dir_.path());
    }
    void TearDown() override { dms::TAplicacao::SetHomeFolder(anterior_); }
    fs::path Pasta() const { return fs::path(dir_.path()); }

private:
    // As a member it outlives TearDown, so the home folder has been switched back before this
    // object is destroyed.
    dms::testing::TempDir dir_;
    std::string anterior_;
};

TEST_F(PastaLogTest, OnlyTheLastNameOfAClientPathIsUsed) {
    struct Caso {
        const char* caminho;
        const char* nome;
    };
    const std::vector<Caso> casos{
        {"C:\\Vesk\\LogMedia\\", "LogMedia"},
        {"C:\\Vesk\\LogMedia", "LogMedia"},
        {"/var/log/dms/medias/", "medias"},
        {"..\\..\\etc", "etc"},
        {"../../etc/", "etc"},
        {"  medias  ", "medias"},
        {"a\\ b /", "b"},
        {"..", ""},
        {"C:\\", ""},
        {"\\\\servidor\\..\\", ""},
        {"", ""},
        {"/", ""},
        {"logs/.", ""},
    };
    for (const auto& k : casos) EXPECT_EQ(UltimoNomeCaminho(k.caminho), k.nome) << k.caminho;
}

TEST_F(PastaLogTest, FoldersBecomePrivateSubfoldersOfTheLogFolder) {
    const fs::path pasta = PastaLogConfinada("C:\\Vesk\\LogMedia\\");
    EXPECT_EQ(pasta, Pasta() / "LogMedia");
    ASSERT_TRUE(fs::is_directory(pasta));
    // Masking with perms::all leaves just the rwx bits; owner_all means group and others get none.
    EXPECT_EQ(fs::status(pasta).permissions() & fs::perms::all, fs::perms::owner_all);
    // Again: the same folder.
    EXPECT_EQ(PastaLogConfinada("/outra/LogMedia"), pasta);
    // The parent steps are not resolved, merely dropped with everything else before "tmp".
    EXPECT_EQ(PastaLogConfinada("/etc/../../tmp"), Pasta() / "tmp");
    // The exists check comes first because fs::equivalent throws for a missing path.
    EXPECT_FALSE(fs::exists("/tmp/LogMedia") && fs::equivalent("/tmp/LogMedia", pasta));
    // Each of these reduces to an empty name, which must throw and not stand for the log folder
    // itself.
    for (const char* ruim : {"", "..", "C:\\", "x/.."}) EXPECT_THROW(PastaLogConfinada(ruim), std::invalid_argument);

    EXPECT_EQ(ArquivoLogConfinado("C:\\Logs\\erro.txt"), Pasta() / "erro.txt");
    EXPECT_EQ(ArquivoLogConfinado("../../etc/passwd"), Pasta() / "passwd");
    EXPECT_THROW(ArquivoLogConfinado("/tmp/.."), std::invalid_argument);
}

TEST_F(PastaLogTest, TheMovingAverageFolderKeepsItsLabel) {
    PastaLogRotulada semRotulo = SeparaPastaLog("C:\\Logs\\Medias\\");
    EXPECT_FALSE(semRotulo.temRotulo);
    ASSERT_TRUE(semRotulo.pasta.has_value());
    EXPECT_EQ(*semRotulo.pasta, Pasta() / "Medias");

    // The blank after the label and the one after the last separator must not end up in the folder
    // name.
    PastaLogRotulada comRotulo = SeparaPastaLog("/*RECALCULO*/ C:\\Logs\\Medias\\ ");
    EXPECT_TRUE(comRotulo.temRotulo);
    EXPECT_EQ(comRotulo.rotulo, "RECALCULO");
    ASSERT_TRUE(comRotulo.pasta.has_value());
    EXPECT_EQ(*comRotulo.pasta, Pasta() / "Medias");

    // A label alone: no logs.
    PastaLogRotulada soRotulo = SeparaPastaLog("/*RECALCULO*/");
    EXPECT_TRUE(soRotulo.temRotulo);
    EXPECT_FALSE(soRotulo.pasta.has_value());
    EXPECT_FALSE(SeparaPastaLog("").pasta.has_value());
    EXPECT_FALSE(SeparaPastaLog("   ").temRotulo);

    // Unlike PastaLogConfinada, empty text is accepted here and comes back empty.
    EXPECT_EQ(PastaLogConfinadaComRotulo(""), "");
    EXPECT_EQ(PastaLogConfinadaComRotulo("/*X*/"), "/*X*/");
    // The label is put back in front without the blank, and the folder gains a closing "/".
    EXPECT_EQ(PastaLogConfinadaComRotulo("/*X*/ ../../etc/"), "/*X*/" + (Pasta() / "etc").string() + "/");
    EXPECT_EQ(PastaLogConfinadaComRotulo("D:\\Medias"), (Pasta() / "Medias").string() + "/");
    EXPECT_THROW(PastaLogConfinadaComRotulo("/*X*/ .."), std::invalid_argument);
}

}  // namespace
