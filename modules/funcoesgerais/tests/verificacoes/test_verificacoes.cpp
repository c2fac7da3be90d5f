// Free-space check, per-user grid layouts, the rental invoice check and the
// fiscal printer control files of the general-functions module, called over
// loopback TCP on a fresh embedded demo database.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "kdt/cipher.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Calls the server methods through a client session and judges them by three things: their result
// and out parameters, the texts pushed to the callback, and the rows or files left behind. The
// tests share one pattern: put the tables in a known state by SQL over the same session, make the
// call, read back. Rental tests start with PreparaLocacoes and printer tests with PreparaEcf,
// which also sets the path that Arquivo and Linhas work on. The control files are encrypted in the
// test process itself, so the cipher key has to be set before any of them is written.
constexpr const char* kFG = "TdmFuncoesGeraisServer";
// Stands in the argument list where a server method takes its message callback. The handler in
// Chama ignores the name it is called with, so the name does not decide where the texts end up.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Gives each test its own session and the helpers to prepare rows and files. The fixture does not
// undo table changes when a test ends, so a test that counts rows first deletes or sets what it
// depends on.
class VerificacoesTest : public dms::testing::ModuleSuite {
public:
    // The base suite goes first because the key is read from its Home(). With that same key the
    // test can write lines the server decrypts and decrypt the lines the server writes.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite();
        kdt::SetCipherKey(Home().secrets().cipherKey);
    }
    // Runs in the reverse order of the set-up. The key is not held by a fixture object, so without
    // this call it would stay set after the suite.
    static void TearDownTestSuite() {
        kdt::SetCipherKey("");
        ModuleSuite::TearDownTestSuite();
    }

protected:
    // The session values are part of what the tests expect: user 1 appears in the error log and as
    // sender of the rental report, and 15/06/2026 is the day on which a Z reduction stops the
    // printer. Change them only together with those tests.
    void SetUp() override {
        ModuleSuite::SetUp();
        c = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"15/06/2026"});
    }
    void TearDown() override { c.reset(); }

    // ASSERT_TRUE leaves only this helper: a refused statement marks the test as failed and prints
    // the SQL, but the calling test goes on with its next line.
    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }
    // A value that is not a string is returned as its JSON text, so a count of 3 gives "3" and a
    // null gives "null".
    std::string Texto(const std::string& sql) {
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // For count queries only: std::stoi throws on a text such as "null" that does not start with a
    // number.
    int Conta(const std::string& sql) { return std::stoi(Texto(sql)); }
    // A call with a callback: the texts it received.
    dms::client::CallResult Chama(const std::string& metodo, Json params, std::vector<std::string>& mensagens) {
        // The handler appends each text in the order received and answers true to the server. It
        // expects a string; any other JSON type makes get throw.
        return c->Call(kFG, metodo, std::move(params), [&](const std::string&, const Json& v) {
            mensagens.push_back(v.get<std::string>());
            return Json(true);
        });
    }

    // Rental parameters, entry types and no rental invoice.
    void PreparaLocacoes() {
        Dml("delete from LOC_CONTRATO_MOVIMENTO");
        Dml("delete from LOC_TIPO_LANCAMENTO");
        Dml("delete from GER_MENSAGEM where ASSUNTO = '[INCONSISTÊNCIAS MOVIMENTAÇÕES LOCAÇÕES]'");
        Dml("delete from FAT_MOVIMENTO_CAPA where MODALIDADE = 'O'");
        // Metodo only updates this row, so it must exist; the statement leaves one for company 1,
        // branch 1 whether or not there was one before.
        Dml("update or insert into LOC_PARAMETRO (EMPRESA, REVENDA) values (1, 1) matching (EMPRESA, REVENDA)");
        // The three types cover the arithmetic of the check: type 1 is a billable credit and adds,
        // type 2 a billable debit and subtracts, type 3 is not billable and is left out. Movements
        // of 120, 20 and 50 in that order therefore make 100.
        Dml("insert into LOC_TIPO_LANCAMENTO (EMPRESA, REVENDA, TIPO_LANCAMENTO, NATUREZA, FATURAR) values "
            "(1, 1, 1, 'C', 'S')");
        Dml("insert into LOC_TIPO_LANCAMENTO (EMPRESA, REVENDA, TIPO_LANCAMENTO, NATUREZA, FATURAR) values "
            "(1, 1, 2, 'D', 'S')");
        Dml("insert into LOC_TIPO_LANCAMENTO (EMPRESA, REVENDA, TIPO_LANCAMENTO, NATUREZA, FATURAR) values "
            "(1, 1, 3, 'C', 'N')");
    }
    // The series, transaction type and counter are the same constants as in Movimento, so the
    // number alone ties movements to an invoice. The total goes into the SQL as written, which
    // lets a test pass "-1".
    void Nota(int numero, const std::string& total) {
        Dml("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
            "CONTADOR, MODALIDADE, TOT_NOTA_FISCAL) values (1, 1, " +
            std::to_string(numero) + ", 'U', 'L21', 0, 'O', " + total + ")");
    }
    void Movimento(int numero, int tipo, const std::string& valor) {
        Dml("insert into LOC_CONTRATO_MOVIMENTO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, TIPO_LANCAMENTO, VAL_LANCAMENTO) values (1, 1, " +
            std::to_string(numero) + ", 'U', 'L21', 0, " + std::to_string(tipo) + ", " + valor + ")");
    }
    // An empty letter is stored as SQL null, not as an empty string. PreparaLocacoes does not
    // reset this column, so a test sets it before calling Roda.
    void Metodo(const std::string& m) {
        Dml("update LOC_PARAMETRO set METODO_CONSISTE_MOV = " + (m.empty() ? std::string("null") : "'" + m + "'") +
            " where EMPRESA = 1 and REVENDA = 1");
    }
    // Returns just the warnings shown to the user. The report itself is stored in GER_MENSAGEM and
    // is read with the filter in assunto.
    std::vector<std::string> Roda() {
        std::vector<std::string> msgs;
        Chama("ConsisteMovimentosLocacoes", {kCallback}, msgs);
        return msgs;
    }
    // A where-clause fragment for the stored report. Sender 1 is the session user from SetUp;
    // PreparaLocacoes deletes by subject alone, whoever sent the message.
    const std::string assunto =
        "ASSUNTO = '[INCONSISTÊNCIAS MOVIMENTAÇÕES LOCAÇÕES]' and USUARIO_ORIGEM = 1 and "
        "USUARIO_DESTINO = 0";

    // Cash register 71 with printer 9 (serial ending in 4562), its folder and a Z reduction.
    void PreparaEcf() {
        // Longer than 32 characters on purpose: a file line with only the first 32 still agrees,
        // while a rebuilt file receives the whole value, "resto" included.
        c->Call("TAplicacaoServer", "SetsPbCodigoMD5", {std::string(32, 'a') + "resto"});
        c->Call("TAplicacaoServer", "SetUsaPAFECF", {false});
        // The cash register below names C:\ECF\Caixa1\, but the file is placed in ECF/Caixa1 under
        // the home folder: the server drops the drive and looks beneath its own data folder. The
        // 4562 in the file name is the end of the printer's serial.
        pasta = fs::path(dms::TAplicacao::HomeFolder()) / "ECF" / "Caixa1";
        // Removes the whole ECF tree, not just Caixa1, so that folders, links and control files of
        // an earlier test cannot be found by this one.
        fs::remove_all(fs::path(dms::TAplicacao::HomeFolder()) / "ECF");
        fs::create_directories(pasta);
        arquivo = pasta / "Imp_4562.txt";
        Dml("delete from FAT_IMP_FISCAL_REDUCAOZ");
        Dml("delete from FIN_CAIXA where CAIXA in (71, 72)");
        Dml("delete from FAT_IMPRESSORA_FISCAL where IMPRESSORA = 9");
        Dml("insert into FAT_IMPRESSORA_FISCAL (EMPRESA, REVENDA, IMPRESSORA, NUMERO_SERIE, VAL_GRANDE_TOTAL_ECF, "
            "CREDUCOES_Z, NUM_CRO, VENDA_BRUTA) values (1, 1, 9, 'BE0912ABC4562', 1234.5, 10, 2, 500.25)");
        Dml("insert into FIN_CAIXA (EMPRESA, REVENDA, CAIXA, IMPRESSORA, PASTA_ARQ_CRIPTOGRF_ECF) values "
            "(1, 1, 71, 9, 'C:\\ECF\\Caixa1\\')");
        // Repeats the printer's own counters (Z 10, CRO 2, gross sales 500.25), the state in which
        // an empty serial line may be rebuilt. The date lies before the processing date, so this
        // reduction does not stop the printer.
        Reducao("10.06.2026", 10, 2, "500.25");
    }
    // The date is written day.month.year with dots, as Firebird reads it. COO is fixed at 777, the
    // value expected back in LastZReductionAndRebuildRules.
    void Reducao(const std::string& data, int z, int cro, const std::string& venda) {
        Dml("insert into FAT_IMP_FISCAL_REDUCAOZ (EMPRESA, REVENDA, IMPRESSORA, DTA_REDUCAO, NUM_COO, CREDUCOES_Z, "
            "NUM_CRO, VENDA_BRUTA) values (1, 1, 9, '" +
            data + "', 777, " + std::to_string(z) + ", " + std::to_string(cro) + ", " + venda + ")");
    }
    // Binary mode keeps the CR LF endings as written on any platform, and trunc replaces whatever
    // an earlier step left in the file.
    void Arquivo(const std::vector<std::string>& linhas) {
        std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
        for (const auto& l : linhas) f << l << "\r\n";
    }
    // Strips the CR that getline leaves. A final line ending adds no empty entry, so a file of
    // three ended lines gives three, and a missing file gives none.
    std::vector<std::string> Linhas() {
        std::ifstream f(arquivo, std::ios::binary);
        std::vector<std::string> r;
        for (std::string l; std::getline(f, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            r.push_back(l);
        }
        return r;
    }
    // Checks the verdict for register 71 and hands back the texts, so the caller can test the
    // reason as well. The check is an EXPECT, so the messages are returned even when the verdict
    // is wrong.
    std::vector<std::string> Confere(bool esperado) {
        std::vector<std::string> msgs;
        EXPECT_EQ(Chama("ImpressoraFiscalOK", {"71", kCallback}, msgs).result, esperado);
        return msgs;
    }
    // Cuts at 40 bytes, not characters: in "mtWarning#$#[Erro 2526] Série criptogra" the é takes
    // two, which makes exactly 40. An empty list gives an empty text instead of reading msgs[0].
    static std::string Inicio(const std::vector<std::string>& msgs) {
        return msgs.empty() ? "" : msgs[0].substr(0, 40);
    }
    // The printer's grand total 1234.5 from PreparaEcf as the file holds it: in cents, 123450,
    // padded with zeros to 18 digits.
    const std::string gt = "000000000000123450";
    // Empty until PreparaEcf has run, so Arquivo and Linhas must not be used before it.
    fs::path pasta, arquivo;

    std::unique_ptr<Client> c;
};

// --- free space and the updater service ----------------------------------------

TEST_F(VerificacoesTest, UpdaterServiceLateByMoreThanADayIsLoggedAndWarnedEachCall) {
    // Zeros switch the space check off, so every message counted below comes from the updater
    // check.
    Dml("update GER_REVENDA set PCT_LIVRE_BD = 0, TAMANHO_MAXIMO_BD = 0 where EMPRESA = 1 and REVENDA = 1");
    const std::string conta =
        "select count(*) from GER_LOG_ERRO where VESK_DMS = 'B' and USUARIO = 1 and MENSAGEM like "
        "'O serviço [Vesk - Serviço atualizador%' and FORMULARIO is null and EMPRESA is null and DTA_ERRO is not null";
    const std::string aviso =
        "mtWarning#$#O serviço [Vesk - Serviço atualizador da base de dados] deve ser instalado e precisa estar em "
        "execução no Windows da máquina servidora de aplicação!";
    // The cases close in on the limit: 25 hours (1.042 days) warns, 86426 seconds (86426 / 86400 =
    // 1.0003 days) does not. A null means no search was ever recorded and gives no warning.
    struct Caso {
        const char* ultimaBusca;
        int avisos;
    } casos[] = {
        {"dateadd(-25 hour to localtimestamp)", 1},
        {"dateadd(-23 hour to localtimestamp)", 0},
        {"dateadd(-86426 second to localtimestamp)", 0},  // 1.0003 days: within the margin
        {"null", 0},
    };
    for (const Caso& k : casos) {
        Dml(std::string("update GER_EMPRESA set ULTIMA_BUSCA_SCRIPT = ") + k.ultimaBusca + " where EMPRESA = 1");
        // The second pass shows that a warning is not held back because the same one was given
        // before: each call logs and warns again.
        for (int vez = 1; vez <= 2; ++vez) {
            // The log keeps rows from earlier calls, so the test compares the growth per call and
            // not the total.
            const int antes = Conta(conta);
            std::vector<std::string> msgs;
            Chama("VerificaTablespaces", {kCallback}, msgs);
            EXPECT_EQ(Conta(conta) - antes, k.avisos) << k.ultimaBusca;
            ASSERT_EQ(static_cast<int>(msgs.size()), k.avisos) << k.ultimaBusca;
            if (k.avisos) EXPECT_EQ(msgs[0], aviso);
        }
    }
}

TEST_F(VerificacoesTest, FirebirdChecksTheWholeDatabaseAgainstTheBranchMaximum) {
    // With no recorded search the updater check stays silent, which leaves only space messages to
    // count.
    Dml("update GER_EMPRESA set ULTIMA_BUSCA_SCRIPT = null where EMPRESA = 1");
    struct Caso {
        const char* pct;
        const char* maximo;
        bool avisa;
    } casos[] = {
        {"10", "1", true},         // a demo database is far above 1 MB
        {"10", "1000000", false},  // 1 TB
        {"0", "1", false},         // the space check is off
    };
    for (const Caso& k : casos) {
        Dml(std::string("update GER_REVENDA set PCT_LIVRE_BD = ") + k.pct + ", TAMANHO_MAXIMO_BD = " + k.maximo +
            " where EMPRESA = 1 and REVENDA = 1");
        std::vector<std::string> msgs;
        Chama("VerificaTablespaces", {kCallback}, msgs);
        ASSERT_EQ(msgs.size(), k.avisa ? 1u : 0u) << k.pct << " " << k.maximo;
        if (k.avisa) {
            // rfind with position 0 is a starts-with test. The expected text stops at "[-" because
            // the percentage depends on the size of the demo database; the minus sign is certain,
            // since the database is larger than the 1 MB allowed.
            EXPECT_EQ(msgs[0].rfind("mtWarning#$#O tamanho máximo da base de dados definido em Empresas e Revendas, "
                                    "aba [Parâmetros], subaba [Troca de Senha/Banco de Dados] está para ser atingido. "
                                    "Percentual de espaço livre [-",
                                    0),
                      0u)
                << msgs[0];
            EXPECT_NE(msgs[0].find("Em caso de dúvidas contate seu administrador do banco de dados."),
                      std::string::npos);
        }
    }
}

// --- grid layouts ------------------------------------------------------------------

TEST_F(VerificacoesTest, GridLayoutSlotsKeepTheLastStoredLayout) {
    // Empties the whole table, because the counts below do not filter by user or grid.
    Dml("delete from GER_GRID_USUARIO");
    // Three calls fill two slots. The second names the same user, unit, grid and number as the
    // first in other letter case, so it overwrites that row; names and description are stored in
    // capitals. The blank description of slot 2 becomes the default title.
    c->Call(kFG, "GravaPadraoGrid", {5, "uPedido", "tvItens", 1, "", "<layout v=1/>"});
    c->Call(kFG, "GravaPadraoGrid", {5, "UPEDIDO", "TVITENS", 1, "minhas colunas", "<layout v=2/>"});
    c->Call(kFG, "GravaPadraoGrid", {5, "uPedido", "tvItens", 2, "  ", "<layout v=3/>"});
    EXPECT_EQ(Conta("select count(*) from GER_GRID_USUARIO"), 2);
    EXPECT_EQ(Texto("select DES_CONFIGURACAO from GER_GRID_USUARIO where CONTADOR = 1 and NOME_UNIT = 'UPEDIDO' and "
                    "NOME_GRID = 'TVITENS' and USUARIO = 5"),
              "MINHAS COLUNAS");
    EXPECT_EQ(Texto("select DES_CONFIGURACAO from GER_GRID_USUARIO where CONTADOR = 2"), "CONFIGURAÇÃO PADRÃO");

    // The layout comes back in the fifth argument, and the lower-case names still find the slot
    // stored in capitals.
    auto r = c->Call(kFG, "RestauraPadraoGrid", {5, "upedido", "tvitens", 1, ""});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[4], "<layout v=2/>");
    // A slot never stored, another user or another grid: nothing to apply.
    for (const Json& args : {Json{5, "uPedido", "tvItens", 3, "antes"}, Json{6, "uPedido", "tvItens", 1, "antes"},
                             Json{5, "uPedido", "tvOutra", 1, "antes"}}) {
        // "antes" must come back unchanged: when no layout is found the method returns false and
        // leaves the caller's text alone.
        auto v = c->Call(kFG, "RestauraPadraoGrid", args);
        EXPECT_EQ(v.result, false) << args.dump();
        EXPECT_EQ(v.params[4], "antes") << args.dump();
    }
    EXPECT_THROW(c->Call(kFG, "GravaPadraoGrid", {5, "uPedido", " ", 1, "", "x"}), ServerError);
}

TEST_F(VerificacoesTest, PublishingASavedQueryNumbersTheCopiesPerTarget) {
    Dml("update or insert into GER_USUARIO (USUARIO, NOME, LOGIN) values (801, 'Ana', 'ANA.L') matching (USUARIO)");
    Dml("update or insert into GER_USUARIO (USUARIO, NOME, LOGIN) values (802, 'Bruno', 'BRUNO.L') matching (USUARIO)");
    Dml("delete from GER_DEFAULT where FORMULARIO = 'FRMCONSULTA'");
    Dml("insert into GER_DEFAULT (EMPRESA, REVENDA, USUARIO, FORMULARIO, CONTADOR, CONFIGURACAO, TITULO) "
        "values (1, 1, 1, 'FRMCONSULTA', 7, 'filtro=abertos', 'Pedidos abertos')");
    // Bruno already owns numbers 1 to 3 and Ana none, so the same published query must become
    // number 4 for him and 1 for her.
    for (int n = 1; n <= 3; ++n)
        Dml("insert into GER_DEFAULT (EMPRESA, REVENDA, USUARIO, FORMULARIO, CONTADOR, TITULO) values (1, 1, 802, "
            "'FRMCONSULTA', " +
            std::to_string(n) + ", 'antiga')");
    // Counts everything not owned by the publisher. It starts at 3, Bruno's old rows, so a value
    // still at 3 means that nothing was copied.
    const std::string copias = "select count(*) from GER_DEFAULT where FORMULARIO = 'FRMCONSULTA' and USUARIO <> 1";

    // An empty target list counts as success and copies nothing.
    EXPECT_EQ(c->Call(kFG, "PlublicaConsultaCxGrid", {"", "FRMCONSULTA", 7}).result, true);
    EXPECT_EQ(Conta(copias), 3);
    // An unknown login anywhere in the list: nothing copied.
    EXPECT_EQ(c->Call(kFG, "PlublicaConsultaCxGrid", {"ANA.L\r\nNINGUEM", "FRMCONSULTA", 7}).result, false);
    EXPECT_EQ(Conta(copias), 3);
    // A saved query that does not exist: nothing copied.
    EXPECT_EQ(c->Call(kFG, "PlublicaConsultaCxGrid", {"ANA.L", "FRMCONSULTA", 99}).result, false);
    EXPECT_EQ(Conta(copias), 3);

    // The line break after the last login adds no target; taken as an empty login it would be
    // unknown and refuse the whole list.
    EXPECT_EQ(c->Call(kFG, "PlublicaConsultaCxGrid", {"ANA.L\r\nBRUNO.L\r\n", "FRMCONSULTA", 7}).result, true);
    // Joining the columns checks all three at once. In SQL a null in any of them makes the whole
    // text null, so a lost configuration or title fails the comparison too.
    EXPECT_EQ(Texto("select CONTADOR || '|' || CONFIGURACAO || '|' || TITULO from GER_DEFAULT where USUARIO = 801 and "
                    "FORMULARIO = 'FRMCONSULTA'"),
              "1|filtro=abertos|Pedidos abertos");
    EXPECT_EQ(Texto("select CONTADOR || '|' || CONFIGURACAO || '|' || TITULO from GER_DEFAULT where USUARIO = 802 and "
                    "FORMULARIO = 'FRMCONSULTA' and CONTADOR = 4"),
              "4|filtro=abertos|Pedidos abertos");
}

// --- rental invoices ------------------------------------------------------------------

TEST_F(VerificacoesTest, ReportListsOnlyInvoicesWhoseTotalDiffersFromBillableMovements) {
    PreparaLocacoes();
    Nota(101, "100");  // 120 - 20 (+ 50 not billable): consistent
    Movimento(101, 1, "120");
    Movimento(101, 2, "20");
    Movimento(101, 3, "50");
    Nota(102, "100");  // 90: reported
    Movimento(102, 1, "90");
    Nota(103, "-1");  // no billable movement, total -1: consistent
    Movimento(103, 3, "10");
    Nota(104, "0");  // no movement at all: reported
    Metodo("A");
    const auto msgs = Roda();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0],
              "mtWarning#$#Encontrada inconsistências nas referências das Notas Fisicais de locações com as "
              "movimentações dos contratos.");
    // Only 102 and 104 appear. The columns are right-aligned, the title is padded by characters
    // and not bytes, and no line break follows the last border, so any change of layout in the
    // server shows up here.
    const std::string esperado =
        "+-----------------------------------------------------+\r\n"
        "|Inconsistências de movimentações de locações         |\r\n"
        "+------+------+--------------+-------+--------+-------+\r\n"
        "| Emp. | Rev. | Nota         | Série | Trans. | Cont. |\r\n"
        "+------+------+--------------+-------+--------+-------+\r\n"
        "|    1 |    1 |          102 |     U |    L21 |     0 |\r\n"
        "|    1 |    1 |          104 |     U |    L21 |     0 |\r\n"
        "+------+------+--------------+-------+--------+-------+";
    EXPECT_EQ(Texto("select MENSAGEM from GER_MENSAGEM where " + assunto), esperado);
    EXPECT_EQ(Texto("select SITUACAO from GER_MENSAGEM where " + assunto), "L");
}

TEST_F(VerificacoesTest, TheParameterSelectsStateAndWarning) {
    PreparaLocacoes();
    // An invoice of 50 without movements is always inconsistent, so whether a message appears
    // depends on the parameter alone.
    Nota(201, "50");
    // One letter decides two things. A and E store the report with status L, L and N with status
    // N; of each pair only the first, A or L, also warns the user. Null and D switch the check
    // off.
    struct Caso {
        const char* metodo;
        int mensagens;  // -1: the check does not run
        const char* situacao;
        bool avisa;
    } casos[] = {
        {"", -1, "", false},  {"D", -1, "", false}, {"A", 1, "L", true},
        {"E", 1, "L", false}, {"L", 1, "N", true},  {"N", 1, "N", false},
    };
    for (const Caso& k : casos) {
        // Clears the previous case's report, so each count starts from zero.
        Dml("delete from GER_MENSAGEM where " + assunto);
        Metodo(k.metodo);
        const auto msgs = Roda();
        EXPECT_EQ(msgs.size(), k.avisa ? 1u : 0u) << k.metodo;
        EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM where " + assunto), k.mensagens < 0 ? 0 : k.mensagens)
            << k.metodo;
        if (k.mensagens > 0)
            EXPECT_EQ(Texto("select SITUACAO from GER_MENSAGEM where " + assunto), k.situacao) << k.metodo;
    }
}

TEST_F(VerificacoesTest, RunningTwiceKeepsOneMessageButTwoOldOnesStay) {
    PreparaLocacoes();
    Nota(301, "50");
    Metodo("E");
    Roda();
    // Marks the first report, so that the count of 'velha' afterwards shows whether the second run
    // replaced it or kept it.
    Dml("update GER_MENSAGEM set MENSAGEM = 'velha' where " + assunto);
    Roda();
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM where " + assunto), 1);
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM where MENSAGEM = 'velha'"), 0);
    // With two earlier messages none is deleted.
    Dml("insert into GER_MENSAGEM (USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO) values (1, 0, "
        "'[INCONSISTÊNCIAS MOVIMENTAÇÕES LOCAÇÕES]', 'outra', 'N')");
    // Two earlier messages are found, neither is deleted and the new one is added: 2 + 1 = 3.
    Roda();
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM where " + assunto), 3);
}

TEST_F(VerificacoesTest, ALongReportIsCutWithTheSizeNote) {
    PreparaLocacoes();
    // Each invoice has no movement and so takes one report line of 55 characters plus CR LF. Forty
    // lines make 2,280 characters, above the limit even before the heading.
    for (int n = 1; n <= 40; ++n) Nota(1000 + n, "1");
    Metodo("N");
    Roda();
    const std::string m = Texto("select MENSAGEM from GER_MENSAGEM where " + assunto);
    const std::string nota = "\r\nResultado maior que o tamanho permitido...";
    ASSERT_GT(m.size(), nota.size());
    EXPECT_EQ(m.substr(m.size() - nota.size()), nota);
    // 1956 characters before the note (the header's accented letters are one character each).
    const std::string corpo = m.substr(0, m.size() - nota.size());
    // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx; size()
    // would count each accented letter twice. With the 44 characters of the note the message comes
    // to 1956 + 44 = 2000.
    std::size_t caracteres = 0;
    for (unsigned char ch : corpo)
        if ((ch & 0xC0) != 0x80) ++caracteres;
    EXPECT_EQ(caracteres, 1956u);
}

// --- fiscal printer control files ----------------------------------------------------

TEST_F(VerificacoesTest, AFileThatAgreesLetsThePrinterPrint) {
    PreparaEcf();
    Arquivo({kdt::Cript("BE0912ABC4562"), kdt::Cript(gt), std::string(32, 'a')});
    EXPECT_TRUE(Confere(true).empty());
    // PAF-ECF on: line 3 must match the session's code (first 32 characters).
    c->Call("TAplicacaoServer", "SetUsaPAFECF", {true});
    EXPECT_TRUE(Confere(true).empty());
    Arquivo({kdt::Cript("BE0912ABC4562"), kdt::Cript(gt), std::string(32, 'b')});
    auto msgs = Confere(false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].rfind("mtWarning#$#[Erro 2625] Número do MD5 \r\n [" + std::string(32, 'b') + "], ", 0), 0u);
    EXPECT_NE(msgs[0].find("[ArqDadosDesenv_AnexoX.txt]"), std::string::npos);
    // With PAF-ECF off the third line is not compared.
    c->Call("TAplicacaoServer", "SetUsaPAFECF", {false});
    EXPECT_TRUE(Confere(true).empty());
}

TEST_F(VerificacoesTest, RefusalsAreExplained) {
    PreparaEcf();
    // Missing file.
    auto msgs = Confere(false);
    ASSERT_EQ(msgs.size(), 1u);
    // The message quotes the folder as the cash register has it, not the real path under the home
    // folder. PreparaEcf creates the folder but no file, which is what this first step relies on.
    EXPECT_EQ(msgs[0].rfind("mtWarning#$#[Erro 2417] Arquivo de controle com o nro. de série da impressora "
                            "criptografado: [C:\\ECF\\Caixa1\\Imp_4562.txt] \rnão foi encontrado",
                            0),
              0u)
        << msgs[0];
    // Another printer's serial in line 1.
    Arquivo({kdt::Cript("XX0000"), kdt::Cript(gt), std::string(32, 'a')});
    msgs = Confere(false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(
        msgs[0].rfind("mtWarning#$#[Erro 2526] Série criptografada, lida do arquivo [C:\\ECF\\Caixa1\\Imp_4562.txt] "
                      "Série = [XX0000] \r\nnão é igual à série da impressora fiscal que está sendo usada: "
                      "[BE0912ABC4562] ",
                      0),
        0u)
        << msgs[0];
    // Another grand total while the counters do not allow a rebuild.
    Arquivo({kdt::Cript("BE0912ABC4562"), kdt::Cript("000000000000000100"), std::string(32, 'a')});
    msgs = Confere(false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].rfind("mtWarning#$#[Erro 2420] Valor da Grande Total (GT) criptografado, lido do arquivo "
                            "[C:\\ECF\\Caixa1\\Imp_4562.txt]  Valor = [000000000000000100] \r",
                            0),
              0u)
        << msgs[0];
    EXPECT_NE(msgs[0].find("[000000000000123450]"), std::string::npos);
    // A Z reduction already made on the processing date.
    Arquivo({kdt::Cript("BE0912ABC4562"), kdt::Cript(gt), std::string(32, 'a')});
    // The file agrees again and the date equals the session's processing date, so the refusal can
    // only come from this reduction.
    Reducao("15.06.2026", 11, 2, "600");
    msgs = Confere(false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0],
              "mtWarning#$#Redução Z já foi emitida para o dia de hoje! Não será mais possível gerar novos "
              "DAV´s ou Pré-vendas!");
    // Fields missing in the register: one warning; unknown register: none.
    Dml("update FAT_IMPRESSORA_FISCAL set VAL_GRANDE_TOTAL_ECF = null where IMPRESSORA = 9");
    // Today's reduction is still in the table, yet the message is about the empty field: missing
    // register data is reported before the reduction is considered.
    msgs = Confere(false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0],
              "mtWarning#$#Verifique se os seguintes campos estão preenchidos no cadastro da sua impressora "
              "fiscal:\r<Número de Série>, <Valor do grande total>, ou <Pasta do arq.criptografado  da "
              "impr.fiscal-com \"\\\" no final.> \r do cadastro do seu caixa! ");
    std::vector<std::string> nenhuma;
    // Called directly because Confere is fixed to register 71. PreparaEcf deletes register 72 and
    // does not create it again.
    EXPECT_EQ(Chama("ImpressoraFiscalOK", {"72", kCallback}, nenhuma).result, false);
    EXPECT_TRUE(nenhuma.empty());
}

TEST_F(VerificacoesTest, LegitimateChangesRebuildTheFile) {
    PreparaEcf();
    // Empty serial line and counters equal to the last Z reduction: rebuilt.
    Arquivo({"", "", "velho"});
    EXPECT_TRUE(Confere(true).empty());
    // All three lines are written anew, not just the empty serial: serial and grand total
    // encrypted, and the session's code in full in place of "velho".
    auto l = Linhas();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(kdt::DeCript(l[0]), "BE0912ABC4562");
    EXPECT_EQ(kdt::DeCript(l[1]), gt);
    EXPECT_EQ(l[2], std::string(32, 'a') + "resto");
    EXPECT_TRUE(Confere(true).empty());  // and it now agrees

    // Gross sales differing from the last reduction: no rebuild of an empty serial line.
    Arquivo({"", "", "velho"});
    Dml("update FAT_IMPRESSORA_FISCAL set VENDA_BRUTA = 1 where IMPRESSORA = 9");
    EXPECT_EQ(Inicio(Confere(false)), "mtWarning#$#[Erro 2526] Série criptogra");

    // The CRO went up since the last reduction: the GT line is rebuilt whatever it held.
    Arquivo({kdt::Cript("BE0912ABC4562"), kdt::Cript("999"), "x"});
    // The printer's CRO is now 3 against 2 in the last reduction. Gross sales still hold the 1 set
    // above and differ from 500.25, so the higher CRO is enough on its own to rebuild the total.
    Dml("update FAT_IMPRESSORA_FISCAL set NUM_CRO = 3 where IMPRESSORA = 9");
    EXPECT_TRUE(Confere(true).empty());
    EXPECT_EQ(kdt::DeCript(Linhas()[1]), gt);
}

TEST_F(VerificacoesTest, RewritingStaysInARegisteredFolderUnderTheDataFolder) {
    PreparaEcf();
    Arquivo({kdt::Cript("BE0912ABC4562"), "a", "b", "d"});
    c->Call(kFG, "AtualizaVendaBrutaEcf", {"C:\\ECF\\Caixa1\\", "BE0912ABC4562", 98765.4});
    auto l = Linhas();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(kdt::DeCript(l[0]), "BE0912ABC4562");
    EXPECT_EQ(kdt::DeCript(l[1]), "000000000009876540");
    EXPECT_EQ(l[2], std::string(32, 'a') + "resto");
    EXPECT_EQ(l[3], "d");

    // A folder no cash register of the branch names, one leaving the data
    // folder, a symbolic link, a missing file: errors, nothing written.
    Dml("insert into FIN_CAIXA (EMPRESA, REVENDA, CAIXA, IMPRESSORA, PASTA_ARQ_CRIPTOGRF_ECF) values "
        "(1, 1, 72, 9, '..\\..\\etc\\')");
    const fs::path fora = fs::path(dms::TAplicacao::HomeFolder()) / "ECF" / "Fora";
    fs::create_directories(fora);
    std::ofstream(fora / "Imp_4562.txt") << "fora\r\n";
    fs::create_directory_symlink(fora, pasta.parent_path() / "Link");
    Dml("update FIN_CAIXA set PASTA_ARQ_CRIPTOGRF_ECF = 'ECF/Link/' where CAIXA = 72");
    for (const char* p : {"C:\\ECF\\Fora\\", "..\\..\\etc\\", "ECF/Link/"}) {
        EXPECT_THROW(c->Call(kFG, "AtualizaVendaBrutaEcf", {p, "BE0912ABC4562", 1.0}), ServerError) << p;
    }
    // A serial ending in 9999 leads to Imp_9999.txt, which is not in the folder: the method
    // answers with an error when there is no file to rewrite.
    EXPECT_THROW(c->Call(kFG, "AtualizaVendaBrutaEcf", {"C:\\ECF\\Caixa1\\", "BE0912ABC9999", 1.0}), ServerError);
    std::ifstream f(fora / "Imp_4562.txt");
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function instead of reading the file.
    std::string conteudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(conteudo, "fora\r\n");
}

TEST_F(VerificacoesTest, LastZReductionAndRebuildRules) {
    PreparaEcf();
    // A later reduction than the one from PreparaEcf, so the figures below (Z 11, sales 612.5)
    // show that the latest is returned and not the first.
    Reducao("12.06.2026", 11, 2, "612.5");
    auto r = c->Call(kFG, "RetornaDadosUltimaRedZTessal", {"9", "", "", "", "", ""});
    EXPECT_EQ(r.params[1], "12/06/2026");
    EXPECT_EQ(r.params[2], "11");
    EXPECT_EQ(r.params[3], "777");
    EXPECT_EQ(r.params[4], "2");
    std::string venda = r.params[5].get<std::string>();
    // The figure comes back as text and may carry a decimal comma, at which std::stod would stop
    // and read 612.
    for (char& ch : venda)
        if (ch == ',') ch = '.';
    EXPECT_DOUBLE_EQ(std::stod(venda), 612.5);
    // Printer 8 has no reduction: the numbers come back as "0" in place of the "x" passed in, and
    // the call does not fail.
    auto nada = c->Call(kFG, "RetornaDadosUltimaRedZTessal", {"8", "x", "x", "x", "x", "x"});
    EXPECT_EQ(nada.params[2], "0");
    EXPECT_EQ(nada.params[5], "0");

    // Measured against the last reduction (Z 11, CRO 2, sales 612.5). Type "S" is the serial line,
    // rebuilt only when it is empty and the counters and sales match; type "V" is the value line,
    // which needs a higher CRO. So Z 10 fails for "S", and an empty value line with CRO still 2 is
    // not rebuilt.
    struct Caso {
        int z, cro;
        double venda;
        const char* conteudo;
        const char* tipo;
        bool pode;
    } casos[] = {
        {11, 3, 0, "qualquer", "V", true},  // CRO went up: value line rebuilt
        {11, 3, 0, "qualquer", "S", false}, {11, 2, 612.5, "", "S", true},   {11, 2, 612.5, "algo", "S", false},
        {10, 2, 612.5, "", "S", false},     {11, 2, 612.51, "", "V", false},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(c->Call(kFG, "PodeRecomporArquivoEcfSC", {k.z, k.cro, k.venda, k.conteudo, k.tipo, "9"}).result,
                  k.pode)
            << k.z << " " << k.cro << " " << k.venda << " " << k.conteudo << " " << k.tipo;
}

}  // namespace
