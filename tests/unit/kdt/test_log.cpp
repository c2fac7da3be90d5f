/*
 * Checks the dated text log by writing real files and reading them back. The fixture makes a
 * temporary folder for each test and removes it afterwards; tests write through the log functions,
 * wait for any threads to finish, then load the file as lines and compare the text after the
 * stamp. The last test needs no folder: it compares the program's path with its folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kdt/log.h"

namespace {

namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests running at the same time out of each
        // other's folder.
        dir_ = fs::temp_directory_path() / ("kdt_log_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Only the folder is made; the log file must be created by the first write.
        fs::create_directories(dir_);
        file_ = (dir_ / "log.txt").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Lines() const {
        std::ifstream in(file_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    fs::path dir_;
    std::string file_;
};

// A match is 22 characters: date 10, blank 1, time 8, " - " 3. Hence the substr(22) and 22u in the
// tests.
const std::regex kStamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d - )");

TEST_F(LogTest, AppendsDatedLinesCreatingTheFile) {
    kdt::EscreveLog(file_, "[Erro 2001] Não foi possível abrir o arquivo [x].");
    kdt::EscreveLog(file_, "segunda");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[0], m, kStamp));
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(lines[0].substr(m.length(0)), "[Erro 2001] Não foi possível abrir o arquivo [x].");
    EXPECT_EQ(lines[1].substr(22), "segunda");
}

TEST_F(LogTest, NeverThrowsOnAnUnwritableFile) {
    EXPECT_NO_THROW(kdt::EscreveLog((dir_ / "missing" / "log.txt").string(), "x"));
    EXPECT_NO_THROW(kdt::EscreveLog(dir_.string(), "x"));  // a folder
    EXPECT_NO_THROW(kdt::GravaLogBiTributacao("t", "x", ""));
}

TEST_F(LogTest, ConcurrentWritersKeepLinesWhole) {
    const std::string text(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) kdt::EscreveLog(file_, std::to_string(t) + text);
        });
    for (auto& th : threads) th.join();
    const auto lines = Lines();
    // 8 threads × 50 lines; a lost or split line changes the count.
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& l : lines) {
        ASSERT_TRUE(std::regex_search(l, kStamp));
        ASSERT_EQ(l.size(), 22u + 1u + text.size()) << l;
    }
}

TEST_F(LogTest, BiTributacaoWritesTitleThenText) {
    kdt::GravaLogBiTributacao("Título", "linha 1\nlinha 2", file_);
    const auto lines = Lines();
    // One stamp covers the whole entry: the title line has it, the two text lines are compared
    // without one.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(22), "Título");
    EXPECT_EQ(lines[1], "linha 1");
    EXPECT_EQ(lines[2], "linha 2");
}

TEST(ExecutableFolder, IsTheFolderOfThisProgram) {
    const std::string exe = kdt::GetDLLName();
    const std::string folder = kdt::ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::path(exe).parent_path().string(), folder);
    EXPECT_EQ(fs::path(exe).filename().string(), "test_kdt");
}

}  // namespace
