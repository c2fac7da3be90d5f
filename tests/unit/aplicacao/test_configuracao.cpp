/*
 * Checks how TAplicacao loads its settings from files: AbriArqDat reads ConexaoServidor.dat and
 * the update folder, AbriArqIni reads tessal.ini or asks for the server folder. Each test writes
 * files into a fresh home folder, reads them with the options from Session or Terminal, and
 * compares properties, recorded hook calls, the prompt text and the log. The home folder and the
 * hooks are shared by all TAplicacao objects, so SetUp must set them before an object is built.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <kdt/cipher.h>
#include <kdt/strings.h>

#include "dms/aplicacao.h"
#include "dms/aplicacao_properties.h"
#include "dms/config_read_options.h"
#include "fake_hooks.h"

namespace dms {
namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, so Log() is simply empty when nothing has been logged.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the old content, which lets a test write the same file again for its next step; the
// folder must already exist.
void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A home folder with tessal.ini's place and a configuration folder "conf".
class ConfiguracaoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
        char pattern[] = "/tmp/aplicacao_cfgXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        conf = home / "conf";
        fs::create_directory(conf);
        // The home folder belongs to the class, not to one object, so each test points it at its
        // own new folder.
        TAplicacao::SetHomeFolder(home.string());
        SetAplicacaoHooks(&hooks);
    }
    void TearDown() override {
        SetAplicacaoHooks(nullptr);
        fs::remove_all(home);
    }

    // Options for a session: AbriArqIni then never asks, whatever the other fields say.
    ConfigReadOptions Session() const {
        ConfigReadOptions o;
        o.forSession = true;
        return o;
    }
    // Treats two string streams as a terminal. Only their addresses are kept, so both must outlive
    // the call that uses the options.
    ConfigReadOptions Terminal(std::istream& in, std::ostream& out) const {
        ConfigReadOptions o;
        o.in = &in;
        o.out = &out;
        o.interactive = true;
        return o;
    }
    std::string Log() const { return ReadAll(home / "logeis.txt"); }

    FakeHooks hooks;
    fs::path home;
    fs::path conf;
};

// --- ConexaoServidor.dat -------------------------------------------------------

struct DatCase {
    const char* name;
    std::string content;
    // Keyed by property name and compared with the type included, so integer values are written as
    // std::int32_t.
    std::map<std::string, PropertyValue> expected;
    // Zero stands for a transport without a port, in which case the port from the file is used.
    int transportPort = 0;
};

// Repeats whole strings, not bytes: 120 times "ã" is 240 bytes in UTF-8, which lets a case tell a
// cut by characters from one by bytes.
std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Which line wins depends on the key. DATABASE and ESPELHADO keep their first value, BANCODADOS
// and EDITOR take the last. Once URL_AZURE has been read, later URL_API_VESK and AutenticaVeskDMS
// lines are not taken, so the order of the lines matters. Lines starting with two slashes are
// skipped.
TEST_F(ConfiguracaoTest, ConexaoServidorCases) {
    using S = std::string;
    // A value is all that follows the first equals sign, blanks included: "a=b " stays whole. The
    // brackets belong to the key, so [DIRATUALIZACAOSCRIPT] does not fill DirAtualizacao. Memory
    // 70 is taken, while 5 or letters leave 85. Only the first three characters decide the
    // Firebird user, so "naozinho" means no but "N" does not. Without a port line the port is 211,
    // and a transport port of 227 beats the 230 in the file.
    const DatCase cases[] = {
        {"comment line is skipped",
         "//[DATABASE]=comentado\n// [BANCODADOS]=ORACLE\n[DATABASE]=real\n",
         {{"DataBase", S("real")}, {"BancoDados", S("")}}},
        {"two DATABASE lines: the first wins",
         "[DATABASE]=primeiro\n[DATABASE]=segundo\n[ESPELHADO]=e1\n[ESPELHADO]=e2\n",
         {{"DataBase", S("primeiro")}, {"Espelhado", S("e1")}}},
        {"two BANCODADOS lines: the last wins",
         "[BANCODADOS]=ORACLE\n[BANCODADOS]=INTERBASE\n[EDITOR]=vi\n[EDITOR]=nano\n",
         {{"BancoDados", S("INTERBASE")}, {"EditorPadrao", S("nano")}}},
        {"URL_AZURE before URL_API_VESK keeps the API address empty",
         "[URL_AZURE]=https://azure\n[URL_API_VESK]=https://vesk\n[AutenticaVeskDMS]=S\n",
         {{"URLAzure", S("https://azure")}, {"URL_API_VESK", S("")}, {"AutenticaVeskDMS", false}}},
        {"URL_API_VESK before URL_AZURE is taken",
         "[URL_API_VESK]=https://vesk\n[AutenticaVeskDMS]=S\n[URL_AZURE]=https://azure\n",
         {{"URLAzure", S("https://azure")}, {"URL_API_VESK", S("https://vesk")}, {"AutenticaVeskDMS", true}}},
        {"Firebird default user: nao", "[USUARIOPADRAOFIREBIRD]=nao\n", {{"UsuarioPadraoFirebird", false}}},
        {"Firebird default user: NAO", "[USUARIOPADRAOFIREBIRD]=NAO\n", {{"UsuarioPadraoFirebird", false}}},
        {"Firebird default user: NÃO", "[USUARIOPADRAOFIREBIRD]=NÃO\n", {{"UsuarioPadraoFirebird", true}}},
        {"Firebird default user: N", "[USUARIOPADRAOFIREBIRD]=N\n", {{"UsuarioPadraoFirebird", true}}},
        {"Firebird default user: only three characters", "[USUARIOPADRAOFIREBIRD]=naozinho\n",
         {{"UsuarioPadraoFirebird", false}}},
        {"Firebird default user: no line", "[BANCODADOS]=INTERBASE\n", {{"UsuarioPadraoFirebird", true}}},
        {"memory 5", "[MEMORIA]=5\n", {{"PctMaxMemoriaUsada", std::int32_t(85)}}},
        {"memory letters", "[MEMORIA]=muita\n", {{"PctMaxMemoriaUsada", std::int32_t(85)}}},
        {"memory 70", "[MEMORIA]=70\n", {{"PctMaxMemoriaUsada", std::int32_t(70)}}},
        {"no port line", "[BANCODADOS]=ORACLE\n", {{"Porta", S("211")}}},
        {"port line: the transport's port", "[PORTA]=FABRICAZUMARO:230\n", {{"Porta", S("227")}}, 227},
        {"port line, transport without port: the candidate",
         "[PORTA]=FABRICAZUMARO: 230 \n", {{"Porta", S("230")}}},
        {"TEMPO_LOCK letters", "[TEMPO_LOCK]=dez\n", {{"TempoLock", std::int32_t(-1)}}},
        {"TEMPO_LOCK whole", "[TEMPO_LOCK]=30\n", {{"TempoLock", std::int32_t(30)}}},
        {"IDIOMA trimmed", "[IDIOMA]= 2 \n", {{"Idioma", std::int32_t(2)}}},
        {"key anywhere, value after the first =, not trimmed",
         "config [LOGINPADRAO]=a=b \n  [NAVEGADOR]= firefox\n",
         {{"LoginPadrao", S("a=b ")}, {"NavegadorPadrao", S(" firefox")}}},
        {"one line, several keys", "[DIRATUALIZACAOSCRIPT][EDITOR]=/scripts\n",
         {{"DirAtualizacaoScript", S("/scripts")}, {"EditorPadrao", S("/scripts")}, {"DirAtualizacao", S("")}}},
        {"values cut to their length in characters",
         "[BANCODADOS]=" + Repeat("X", 25) + "\n[DATABASE]=" + Repeat("ã", 120) + "\n",
         {{"BancoDados", Repeat("X", 20)}, {"DataBase", Repeat("ã", 100)}}},
        {"CRLF line ends", "[BANCODADOS]=ORACLE\r\n[REDIRECIONADOR]=S\r\n[USUARIO_ORACLE]=DMS\r\n",
         {{"BancoDados", S("ORACLE")}, {"Redirecionador", S("S")}, {"UsuarioOracle", S("DMS")}}},
        {"remaining keys",
         "[DESENVOLVIMENTO]=sim\n[SENHAPADRAO]=x\n[MODULO_DANFE]=danfe\n[DIRATUALIZACAO]=/nada\n",
         {{"Desenvolvimento", S("sim")}, {"SenhaPadrao", S("x")}, {"ModuloDanfe", S("danfe")},
          {"DirAtualizacao", S("/nada")}}},
    };
    for (const DatCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(conf / "ConexaoServidor.dat", c.content);
        hooks.transportPort = c.transportPort;
        // A new object for each case keeps values of the previous file from leaking into the next
        // check.
        TAplicacao a;
        a.SetLocalServidor(conf.string());
        a.SetDataBase("antes");  // emptied before the lines are read
        // Starting from false shows that the reading itself turns the flag on when no line says
        // no.
        a.SetUsuarioPadraoFirebird(false);
        ASSERT_TRUE(a.AbriArqDat(Session()));
        for (const auto& [name, value] : c.expected) EXPECT_EQ(GetAplicacaoProperty(a, name), value) << name;
    }
}

// Lines take effect one by one, so the value before the bad line stays, the one after it is never
// read, and Idioma keeps its start value 1.
TEST_F(ConfiguracaoTest, IdiomaThatIsNotANumberEndsTheReadingAndReachesTheCaller) {
    WriteFile(conf / "ConexaoServidor.dat", "[BANCODADOS]=ORACLE\n[IDIOMA]=pt\n[DATABASE]=depois\n");
    TAplicacao a;
    // The folder may end in a slash; the other tests pass it without one.
    a.SetLocalServidor(conf.string() + "/");
    EXPECT_THROW(a.AbriArqDat(Session()), kdt::ConvertError);
    EXPECT_EQ(a.BancoDados(), "ORACLE");
    EXPECT_EQ(a.DataBase(), "");
    EXPECT_EQ(a.Idioma(), 1);
}

// Port 211, used when the file has no port line, takes the same way as a written one and so
// reaches the server interface too.
TEST_F(ConfiguracaoTest, DefaultPortGoesThroughThePortWriter) {
    WriteFile(conf / "ConexaoServidor.dat", "[BANCODADOS]=ORACLE\n");
    hooks.hasServerInterface = true;
    TAplicacao a;
    a.SetLocalServidor(conf.string());
    ASSERT_TRUE(a.AbriArqDat(Session()));
    EXPECT_EQ(a.Porta(), "211");
    EXPECT_EQ(hooks.acertaPorta, std::vector<int>{211});
}

TEST_F(ConfiguracaoTest, SenhabdAndMemoriaOfTheUpdateFolder) {
    // Has to come before Cript, and the key must be the same when the file is read, or the
    // password would not come back.
    kdt::SetCipherKey("chave de teste");
    fs::path update = home / "atualiza";
    fs::create_directory(update);
    // Only the first line counts, and its carriage return is not part of the encrypted text.
    WriteFile(update / "senhabd.dat", kdt::Cript("s3nh@") + "\r\noutra linha\n");
    WriteFile(update / "memoria.txt", "[MEMORIA]=70\n");
    // The file gives 60 and names the update folder, whose memoria.txt is read afterwards; that is
    // why the result below is 70.
    WriteFile(conf / "ConexaoServidor.dat", "[MEMORIA]=60\n[DIRATUALIZACAO]=" + update.string() + "/\n");

    TAplicacao a;
    a.SetLocalServidor(conf.string());
    ASSERT_TRUE(a.AbriArqDat(Session()));
    EXPECT_EQ(a.SenhadoBanco(), "s3nh@");
    EXPECT_EQ(a.PctMaxMemoriaUsada(), 70);

    // A value that is too low does not fall back to the 60 of ConexaoServidor.dat but to the start
    // value 85.
    WriteFile(update / "memoria.txt", "[MEMORIA]=5\n");
    TAplicacao b;
    b.SetLocalServidor(conf.string());
    ASSERT_TRUE(b.AbriArqDat(Session()));
    EXPECT_EQ(b.PctMaxMemoriaUsada(), 85);

    WriteFile(update / "memoria.txt", "MEMORIA=40\n");  // without the key: ignored
    TAplicacao c;
    c.SetLocalServidor(conf.string());
    ASSERT_TRUE(c.AbriArqDat(Session()));
    // Without a usable line in memoria.txt, the 60 read earlier stands.
    EXPECT_EQ(c.PctMaxMemoriaUsada(), 60);
}

// With no ConexaoServidor.dat there is no line to name the update folder, so the test sets it
// directly. The call answers false, yet 40 is taken from memoria.txt, and the port stays empty
// because the 211 is not filled in.
TEST_F(ConfiguracaoTest, MissingConexaoServidorIsLoggedAndTheUpdateFolderStillRead) {
    fs::path update = home / "atualiza";
    fs::create_directory(update);
    WriteFile(update / "memoria.txt", "[MEMORIA]=40\n");
    TAplicacao a;
    a.SetLocalServidor(conf.string());
    a.SetDirAtualizacao(update.string());
    EXPECT_FALSE(a.AbriArqDat(Session()));
    EXPECT_EQ(a.PctMaxMemoriaUsada(), 40);
    EXPECT_EQ(a.Porta(), "");
    EXPECT_NE(Log().find("[Erro 2001] Não foi possível abrir o arquivo [" + (conf / "ConexaoServidor.dat").string() +
                         "]."),
              std::string::npos)
        << Log();
}

// --- tessal.ini --------------------------------------------------------------------

TEST_F(ConfiguracaoTest, TessalIniFirstLineIsTheServerFolder) {
    // The carriage return and the second line must both be dropped for the folder to match.
    WriteFile(home / "tessal.ini", conf.string() + "\r\nignorada\n");
    TAplicacao a;
    std::istringstream in;
    std::ostringstream out;
    EXPECT_TRUE(a.AbriArqIni(Terminal(in, out)));
    EXPECT_EQ(a.LocalServidor(), conf.string());
    // Nothing is asked although a terminal is there, because the file could be read.
    EXPECT_EQ(out.str(), "");
}

TEST_F(ConfiguracaoTest, MissingTessalIniWithoutTerminalIsLogged) {
    const std::string expected =
        "[Erro 2001] Não foi possível abrir o arquivo [" + (home / "tessal.ini").string() + "].";
    ConfigReadOptions batch;
    batch.interactive = false;
    TAplicacao a;
    EXPECT_FALSE(a.AbriArqIni(batch));
    EXPECT_NE(Log().find(expected), std::string::npos) << Log();
    // A failed read must not leave an empty tessal.ini behind.
    EXPECT_FALSE(fs::exists(home / "tessal.ini"));

    // Reading for a session never asks, even on a terminal.
    fs::remove(home / "logeis.txt");
    // An answer is waiting in the input, so a prompt would be seen in the output rather than fail
    // for lack of text.
    std::istringstream in(conf.string() + "\n");
    std::ostringstream out;
    ConfigReadOptions session = Terminal(in, out);
    session.forSession = true;
    EXPECT_FALSE(a.AbriArqIni(session));
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(Log().find(expected), std::string::npos);
}

TEST_F(ConfiguracaoTest, PromptAsksUntilTheFolderHoldsConexaoDat) {
    // An empty file will do, as the prompt only checks that it exists in the folder.
    WriteFile(conf / "conexao.dat", "");
    fs::path semArquivo = home / "vazia";
    fs::create_directory(semArquivo);
    // Three answers in a row: blanks only bring the same question again, a folder without the file
    // brings the error message and the question, and the third is accepted with its carriage
    // return removed. This gives the three questions and one error expected below.
    std::istringstream in("   \n" + semArquivo.string() + "\n" + conf.string() + "\r\n");
    std::ostringstream out;
    TAplicacao a;
    ASSERT_TRUE(a.AbriArqIni(Terminal(in, out)));
    EXPECT_EQ(a.LocalServidor(), conf.string());
    // The accepted folder is saved, so the question is asked only once per home folder.
    EXPECT_EQ(ReadAll(home / "tessal.ini"), conf.string() + "\n");
    EXPECT_EQ(out.str(),
              "Informe o caminho do servidor\n"
              "Informe o caminho do servidor\n"
              "Caminho inválido. Arquivo [conexao.dat] não foi encontrado.\n"
              "Informe o caminho do servidor\n");

    // The next read finds the file written.
    TAplicacao b;
    // With no input left, a further question would be cancelled and the read would answer false.
    std::istringstream none;
    EXPECT_TRUE(b.AbriArqIni(Terminal(none, out)));
    EXPECT_EQ(b.LocalServidor(), conf.string());
}

// An empty answer cancels, while one made of blanks only repeats the question. The message then
// goes to the terminal or, with OcultoEIS set, to the log.
TEST_F(ConfiguracaoTest, PromptCancelledReportsOnTheTerminalOrTheLog) {
    const std::string expected =
        "[Erro 2001] Não foi possível abrir o arquivo [" + (home / "tessal.ini").string() + "].";
    {
        std::istringstream in("\n");  // an empty answer cancels
        std::ostringstream out;
        TAplicacao a;
        EXPECT_FALSE(a.AbriArqIni(Terminal(in, out)));
        EXPECT_EQ(out.str(), "Informe o caminho do servidor\n" + expected + "\n");
        // The message was shown on the terminal, so no log file may appear.
        EXPECT_FALSE(fs::exists(home / "logeis.txt"));
    }
    {
        std::istringstream in("  \n");  // end of input cancels
        std::ostringstream out;
        TAplicacao a;
        a.SetOcultoEIS(true);
        EXPECT_FALSE(a.AbriArqIni(Terminal(in, out)));
        // Two questions: one before the blank answer and one that meets the end of the input. The
        // error text is missing here because it went to the log.
        EXPECT_EQ(out.str(), "Informe o caminho do servidor\nInforme o caminho do servidor\n");
        EXPECT_NE(Log().find(expected), std::string::npos);
    }
    // Neither way of cancelling may write tessal.ini, or the next start would read a folder nobody
    // confirmed.
    EXPECT_FALSE(fs::exists(home / "tessal.ini"));
}

}  // namespace
}  // namespace dms
