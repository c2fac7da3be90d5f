// Audit triggers, XML signing and the remote administration of the server
// (TdmGeral1Server): the trigger texts for Oracle and SQL Server, then the
// server in this process over a fresh demo database, driven over TCP.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"
#include "dms/transport/session.h"
#include "kdt/base64.h"
#include "kdt/cipher.h"
#include "log_sistema.h"

// Handed to posix_spawn in the EncerraPID test, so that the child process gets this process's
// environment.
extern char** environ;

namespace {

using dms::client::Client;
using dms::geral1::ColunaGatilho;
using dms::geral1::TLogSistema;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// These names go first in each Client::Call and choose the server class that answers. One session
// can address several of them, as Administrador does.
constexpr const char* kGeral1 = "TdmGeral1Server";
constexpr const char* kGeral = "TdmGeralServer";
constexpr const char* kConexao = "TdmConexaoServer";
constexpr const char* kAplicacao = "TAplicacaoServer";

bool Tem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// ===========================================================================
// Trigger texts for the databases this machine cannot run.

const std::vector<ColunaGatilho> kChavesOracle{{"EMPRESA", "NUMBER"}, {"CHASSI", "VARCHAR2"}};
// One numeric and one text key, in SQL Server's lower-case type names. With no date key in either
// list, the tests can also check that the date variable and the date key table are left out.
const std::vector<ColunaGatilho> kChavesSqlServer{{"EMPRESA", "numeric"}, {"CHASSI", "varchar"}};

// A delete has only the old row, so the key must come from :OLD. NOME is passed on purpose: it
// must leave no trace of a column cursor or an UPDATING test.
TEST(TextoGatilho, OracleDeleteReadsTheKeyFromOldAndAuditsNoColumns) {
    const std::string t = TLogSistema::TextoOracle("TRG_VEI_E", "VEI_VEICULO", 'E', {"NOME"}, kChavesOracle);
    // rfind with position 0 can match only at the start, so comparing its result with 0 is a
    // prefix test that does not scan the whole text.
    EXPECT_EQ(t.rfind("create or replace trigger TRG_VEI_E after delete   on VEI_VEICULO for each row declare", 0), 0u)
        << t;
    EXPECT_TRUE(Tem(t, "VCHAVENUM number(17,2);")) << t;
    EXPECT_TRUE(Tem(t, "VCHAVECHA varchar2(100);")) << t;
    EXPECT_FALSE(Tem(t, "VCHAVEDAT date;")) << t;
    EXPECT_TRUE(Tem(t, "where UTC.TABLE_NAME = 'VEI_VEICULO'")) << t;
    EXPECT_TRUE(Tem(t, "begin   if (DELETING)       then")) << t;
    EXPECT_TRUE(Tem(t, "'E',        VMACHINE")) << t;
    // Each type family gets a case statement of its own, so the numeric key and the text key each
    // close with their own "end case".
    EXPECT_TRUE(Tem(t, " case  when TMP_CURSOR.COLUMN_NAME = 'EMPRESA' then VCHAVENUM := :OLD.EMPRESA; end case; ")) << t;
    EXPECT_TRUE(Tem(t, " when TMP_CURSOR.COLUMN_NAME = 'CHASSI' then VCHAVECHA := :OLD.CHASSI; end case; ")) << t;
    EXPECT_FALSE(Tem(t, "GER_LOG_CHAVE_DATE")) << t;
    EXPECT_FALSE(Tem(t, "CUR_TRG_CAMPOS")) << t;
    EXPECT_FALSE(Tem(t, "UPDATING")) << t;
    EXPECT_FALSE(Tem(t, "/*")) << t;
    // The expected ending is exactly 28 characters long, spaces included, which is the number
    // substr steps back. Change both together.
    EXPECT_EQ(t.substr(t.size() - 28), "    end loop;   end if; end;");
}

// The column list has to show up in four places: the "of" clause, the cursor's name list, the
// UPDATING condition and the branches that capture old and new values. The key of an updated row
// is read from :NEW.
TEST(TextoGatilho, OracleUpdateTestsCapturesAndListsTheAuditedColumns) {
    const std::string t =
        TLogSistema::TextoOracle("TRG_VEI_A", "VEI_VEICULO", 'A', {"NOME", "COR"}, kChavesOracle);
    EXPECT_EQ(t.rfind("create or replace trigger TRG_VEI_A after update  of NOME,COR on VEI_VEICULO", 0), 0u) << t;
    EXPECT_TRUE(Tem(t, "where TABLE_NAME = 'VEI_VEICULO'         and   COLUMN_NAME in ('NOME','COR'); ")) << t;
    EXPECT_TRUE(Tem(t, "if (UPDATING)       and ((UPDATING('NOME')) or(UPDATING('COR'))) then")) << t;
    EXPECT_TRUE(Tem(t, "VCHAVENUM := :NEW.EMPRESA;")) << t;
    EXPECT_TRUE(Tem(t, "case  when (TMP_CURSOR.COLUMN_NAME = 'NOME') and (UPDATING('NOME')) then  VVALOLDCHA := "
                       ":OLD.NOME;  VVALNEWCHA := :NEW.NOME; when (TMP_CURSOR.COLUMN_NAME = 'COR')"))
        << t;
    EXPECT_TRUE(Tem(t, "'A',        VMACHINE")) << t;
    EXPECT_FALSE(Tem(t, "/*")) << t;
}

// The only key is a date, so just VCHAVEDAT may be declared. NOME is passed but must not appear
// anywhere, since an insert audits no columns.
TEST(TextoGatilho, OracleInsertIgnoresTheColumnList) {
    const std::string t = TLogSistema::TextoOracle("TRG_VEI_I", "VEI_VEICULO", 'I', {"NOME"}, {{"DTA", "DATE"}});
    EXPECT_EQ(t.rfind("create or replace trigger TRG_VEI_I after insert   on VEI_VEICULO", 0), 0u) << t;
    EXPECT_TRUE(Tem(t, "VCHAVEDAT date;")) << t;
    EXPECT_FALSE(Tem(t, "VCHAVENUM")) << t;
    EXPECT_TRUE(Tem(t, "VCHAVEDAT := :NEW.DTA;")) << t;
    EXPECT_TRUE(Tem(t, "if (INSERTING)       then")) << t;
    EXPECT_FALSE(Tem(t, "NOME")) << t;
}

// SQL Server offers the tables INSERTED and DELETED in place of :NEW and :OLD. A delete is
// recognised by INSERTED being empty, an insert by DELETED being empty, and the key is read from
// the one that has rows.
TEST(TextoGatilho, SqlServerReadsDeletedOrInsertedByOperation) {
    const std::string e = TLogSistema::TextoSqlServer("TRG_VEI_E", "VEI_VEICULO", 'E', {"NOME"}, kChavesSqlServer);
    EXPECT_EQ(e.rfind("create trigger TRG_VEI_E on VEI_VEICULO after delete as begin", 0), 0u) << e;
    EXPECT_TRUE(Tem(e, "@VCHAVENUM numeric(17,2),")) << e;
    EXPECT_TRUE(Tem(e, "@VCHAVECHA varchar(100),")) << e;
    EXPECT_FALSE(Tem(e, "@VCHAVEDAT datetime,")) << e;
    EXPECT_TRUE(Tem(e, "where COL.TABLE_NAME = 'VEI_VEICULO'")) << e;
    EXPECT_TRUE(Tem(e, "if (not exists(select * from INSERTED))     begin")) << e;
    EXPECT_TRUE(Tem(e, "select @VCHAVENUM = case  when @NOMECOL = 'EMPRESA' then EMPRESA end from  DELETED; ")) << e;
    EXPECT_FALSE(Tem(e, "CUR_TRG_CAMPOS")) << e;
    EXPECT_FALSE(Tem(e, "/*")) << e;
    // The ending counts 12 characters, spaces included.
    EXPECT_EQ(e.substr(e.size() - 12), "   end; end;");

    const std::string i = TLogSistema::TextoSqlServer("TRG_VEI_I", "VEI_VEICULO", 'I', {}, kChavesSqlServer);
    EXPECT_TRUE(Tem(i, "after insert as")) << i;
    EXPECT_TRUE(Tem(i, "if (not exists(select * from DELETED))")) << i;
    EXPECT_TRUE(Tem(i, "then CHASSI end from  INSERTED; ")) << i;
}

// An update is the case where both INSERTED and DELETED have rows.
TEST(TextoGatilho, SqlServerUpdateTestsAndCapturesTheAuditedColumns) {
    const std::string t =
        TLogSistema::TextoSqlServer("TRG_VEI_A", "VEI_VEICULO", 'A', {"NOME", "COR"}, kChavesSqlServer);
    EXPECT_TRUE(Tem(t, "after update as")) << t;
    EXPECT_TRUE(Tem(t, "if (exists(select * from INSERTED) and exists(select * from DELETED))     and "
                       "((update(NOME)) or(update(COR))) begin"))
        << t;
    EXPECT_TRUE(Tem(t, "and   COLUMN_NAME in ('NOME','COR'); ")) << t;
    // Each audited column is cast to varchar(max) so that one variable can hold values of
    // differing types. A column the statement did not set yields null.
    EXPECT_TRUE(Tem(t, " select @VVALOLDCHA =  case  when @NOMECOL = 'NOME' and update(NOME) then cast(NOME as "
                       "varchar(max))  when @NOMECOL = 'COR' and update(COR) then cast(COR as varchar(max))  else "
                       "null end from DELETED; "))
        << t;
    EXPECT_TRUE(Tem(t, "else null end from INSERTED; ")) << t;
    EXPECT_TRUE(Tem(t, "deallocate CUR_TRG_CAMPOS;     deallocate CUR_TRG_PK;   end; end; ")) << t;
    EXPECT_FALSE(Tem(t, "/*")) << t;
}

// Both dialects are run with an empty key list. The header row and the column values must still be
// written, while key tables and key variables must vanish altogether.
TEST(TextoGatilho, ATableWithoutKeyStillWritesTheHeader) {
    for (const std::string& t : {TLogSistema::TextoOracle("T1", "X", 'A', {"C"}, {}),
                                 TLogSistema::TextoSqlServer("T1", "X", 'A', {"C"}, {})}) {
        EXPECT_TRUE(Tem(t, "insert into GER_LOG_SISTEMA")) << t;
        EXPECT_TRUE(Tem(t, "insert into GER_LOG_SISTEMA_CLOB")) << t;
        EXPECT_FALSE(Tem(t, "GER_LOG_CHAVE_")) << t;
        EXPECT_FALSE(Tem(t, "VCHAVE")) << t;
    }
}

// The list is split after 995 names because Oracle refuses more than 1000 expressions in one "in"
// list.
TEST(TextoGatilho, InListsHoldAtMost995Names) {
    EXPECT_EQ(TLogSistema::AjustaInSelect("COLUMN_NAME", {"A", "B"}), "COLUMN_NAME in ('A','B')");
    std::vector<std::string> nomes;
    // 996 names, C0 to C995, are one more than a list may hold: the first takes C0 to C994 and the
    // second C995 alone.
    for (int i = 0; i < 996; ++i) nomes.push_back(std::string(1, 'C').append(std::to_string(i)));
    const std::string s = TLogSistema::AjustaInSelect("COLUMN_NAME", nomes);
    // A split list is wrapped in parentheses. The trigger text puts it after an "and", which binds
    // tighter than "or", so without them the second half would escape the table condition.
    EXPECT_EQ(s.rfind("(COLUMN_NAME in ('C0',", 0), 0u);
    EXPECT_TRUE(Tem(s, "'C994') or COLUMN_NAME in ('C995'))")) << s.substr(s.size() - 60);
}

// These names become part of the trigger's text and cannot be bound as parameters, so ConfereNomes
// has to refuse whatever is not a plain name. It answers an empty string when it accepts.
TEST(TextoGatilho, NamesPastedIntoTheTriggerAreChecked) {
    struct Caso {
        const char *gatilho, *tabela, *tipo, *campos;
        bool aceito;
    };
    // Besides malformed names, the refused cases cover an empty entry between two commas, an
    // operation of two letters and an empty trigger name. An empty column list passes for E but
    // not for A.
    const Caso casos[] = {
        {"TRG_A", "VEI_VEICULO", "A", "NOME, COR", true},
        {"TRG_A", "VEI_VEICULO", "E", "", true},
        {"TRG_A", "VEI_VEICULO", "A", "", false},  // an update trigger needs its columns
        {"TRG A", "VEI_VEICULO", "A", "NOME", false},
        {"TRG_A", "VEI_VEICULO; drop table X", "A", "NOME", false},
        {"TRG_A", "VEI_VEICULO", "A", "NOME,COR)) or (1=1", false},
        {"TRG_A", "VEI_VEICULO", "A", "NOME,,COR", false},
        {"TRG_A", "VEI_VEICULO", "A'", "NOME", false},
        {"TRG_A", "VEI_VEICULO", "AE", "NOME", false},
        {"", "VEI_VEICULO", "I", "", false},
    };
    for (const Caso& c : casos) {
        std::vector<std::string> lista;
        const std::string erro = TLogSistema::ConfereNomes(c.gatilho, c.tabela, c.tipo, c.campos, lista);
        EXPECT_EQ(erro.empty(), c.aceito) << c.gatilho << "|" << c.tabela << "|" << c.tipo << "|" << c.campos << ": "
                                          << erro;
    }
    // The accepted columns come back in the last argument, in the order given and without the
    // blanks around them.
    std::vector<std::string> lista;
    TLogSistema::ConfereNomes("T", "X", "A", " NOME , COR ", lista);
    EXPECT_EQ(lista, (std::vector<std::string>{"NOME", "COR"}));
}

// ===========================================================================
// The server in this process over a fresh demo database.

// The suite's fixture table (a key of one number and one text column) and the
// administrator of the server's settings (the demo manager, GERENTE).
void PreparaBanco(const std::string& database) {
    // The key of an integer and a varchar makes the triggers fill both GER_LOG_CHAVE_NUMBER and
    // GER_LOG_CHAVE_VARCHAR. Later tests count on exactly these two rows, so a test that adds one
    // removes it again.
    dms::testing::ModuleSuite::RunStatements(
        database, {"create table AUD_VEICULO (EMPRESA integer not null, CHASSI varchar(30) not null, NOME varchar(40), "
                   "VALOR numeric(15,2), DTA_VENDA date, constraint PK_AUD_VEICULO primary key (EMPRESA, CHASSI))",
                   "insert into AUD_VEICULO values (1, '9BWZZZ377VT004251', 'Gol', 35000.50, '2026-01-10')",
                   "insert into AUD_VEICULO values (1, '9BWZZZ377VT004252', 'Polo', 80000, '2026-02-10')"});
}

class AuditoriaTest : public dms::testing::ModuleSuite {
public:
    // Runs once for the suite, so its tests share one database and one server. The settings name
    // GERENTE as administrator and /usr/bin/touch as the single program that may be started, which
    // the refusal tests depend on.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            PreparaBanco(database);
            Home().AppendSettings("admins = GERENTE\nadmin_programs = /usr/bin/touch");
        });
    }

protected:
    // Company 1 and branch 1 are set on the session because the signing test stores its
    // certificate in that branch's row.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{kGeral1}});
        c->Call(kAplicacao, "SetEmpresa", {1});
        c->Call(kAplicacao, "SetRevenda", {1});
        return c;
    }
    // The server remembers a successful password check for the session that made it, so the
    // administrator's rights belong to this client and not to others the test opens.
    static std::unique_ptr<Client> Administrador() {
        auto c = Sessao();
        EXPECT_EQ(Answer(*c, kGeral, "ValidaSenhaUsuario", {1, "Gerente"}), true);
        return c;
    }
    // An empty answer means the trigger was created, otherwise it is the error text. The database
    // type is given as ORACLE although the suite runs on Firebird, and the triggers still work
    // there.
    static std::string CriaGatilho(Client& c, const std::string& gatilho, const std::string& tabela,
                                   const std::string& tipo, const std::string& campos) {
        return Answer(c, kGeral1, "CriaGatilho", {gatilho, tabela, tipo, campos, "ORACLE"}).get<std::string>();
    }
    static int Int(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    static std::string Texto(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }
    // Opens the log afresh on each call, so entries written since the last look are included.
    static std::string LogDoServidor() {
        std::ifstream in(Home().LogFile(Server().Port()));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(AuditoriaTest, AFirebirdUpdateTriggerRecordsTheKeyAndTheChangedColumns) {
    auto c = Sessao();
    ASSERT_EQ(CriaGatilho(*c, "TRG_AUD_VEICULO_A", "AUD_VEICULO", "A", "NOME,VALOR"), "");
    // The firing session's system user comes from the sessions table.
    c->Call(kConexao, "IncluiSessaoUsuario", {3, "Auditoria"});
    ASSERT_EQ(Int(*c, "select count(*) from GER_SESSAO_USUARIO where USUARIO = 3"), 1);
    // Other tests add to the same log table, so counts are compared with the number found here and
    // never with an absolute one.
    const int antes = Int(*c, "select count(*) from GER_LOG_SISTEMA");
    // NOME is audited and changes, DTA_VENDA changes but is not audited, and VALOR is audited but
    // untouched. Exactly one column row must result.
    ASSERT_TRUE(RunDml(*c, "update AUD_VEICULO set NOME = 'Gol G4', DTA_VENDA = '2026-03-01' "
                           "where CHASSI = '9BWZZZ377VT004251'"));
    ASSERT_EQ(Int(*c, "select count(*) from GER_LOG_SISTEMA"), antes + 1);
    // The count has just shown a single new entry, so the highest LOG_NUM is the one this update
    // wrote.
    const std::string log = Texto(*c, "select max(LOG_NUM) from GER_LOG_SISTEMA");
    const std::string onde = " where LOG_NUM = " + log;
    // The 3 is the user registered through IncluiSessaoUsuario above, which shows that the trigger
    // looked up the session that fired it.
    EXPECT_EQ(Texto(*c, "select TABELA || '|' || TIPO || '|' || USUARIO_TESSAL from GER_LOG_SISTEMA" + onde),
              "AUD_VEICULO|A|3");
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_SISTEMA" + onde + " and DATA_HORA is not null"), 1);
    EXPECT_EQ(Texto(*c, "select CAMPO || '=' || cast(VALOR as integer) from GER_LOG_CHAVE_NUMBER" + onde),
              "EMPRESA=1");
    EXPECT_EQ(Texto(*c, "select CAMPO || '=' || VALOR from GER_LOG_CHAVE_VARCHAR" + onde), "CHASSI=9BWZZZ377VT004251");
    // Only the audited column that changed; DTA_VENDA is not audited.
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_SISTEMA_CLOB" + onde), 1);
    EXPECT_EQ(Texto(*c, "select CAMPO || ':' || cast(VAL_ANTERIOR as varchar(100)) || '>' || "
                        "cast(VAL_POSTERIOR as varchar(100)) from GER_LOG_SISTEMA_CLOB" + onde),
              "NOME:Gol>Gol G4");

    // A change of unaudited columns only, or to the same value, writes nothing.
    ASSERT_TRUE(RunDml(*c, "update AUD_VEICULO set DTA_VENDA = '2026-03-02', NOME = 'Gol G4' "
                           "where CHASSI = '9BWZZZ377VT004251'"));
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_SISTEMA"), antes + 1);

    // Another session's change fires it too; that session has no sessions row.
    auto outra = Sessao();
    // This session never called IncluiSessaoUsuario, so its entry must carry a null user.
    ASSERT_TRUE(RunDml(*outra, "update AUD_VEICULO set VALOR = 81000 where CHASSI = '9BWZZZ377VT004252'"));
    const std::string log2 = Texto(*c, "select max(LOG_NUM) from GER_LOG_SISTEMA");
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_SISTEMA where LOG_NUM = " + log2 + " and USUARIO_TESSAL is null"),
              1);
    // VALOR is numeric(15,2), so its text has two decimals: 80000 is logged as 80000.00.
    EXPECT_EQ(Texto(*c, "select CAMPO || ':' || cast(VAL_ANTERIOR as varchar(100)) || '>' || "
                        "cast(VAL_POSTERIOR as varchar(100)) from GER_LOG_SISTEMA_CLOB where LOG_NUM = " + log2),
              "VALOR:80000.00>81000.00");
    // The database outlives this test, so the session row is removed.
    RunDml(*c, "delete from GER_SESSAO_USUARIO where USUARIO = 3");
}

TEST_F(AuditoriaTest, DeleteAndInsertTriggersAndReplacingATrigger) {
    auto c = Sessao();
    ASSERT_EQ(CriaGatilho(*c, "TRG_AUD_VEICULO_E", "AUD_VEICULO", "E", "NOME"), "");
    ASSERT_EQ(CriaGatilho(*c, "TRG_AUD_VEICULO_I", "AUD_VEICULO", "I", ""), "");
    // Company 2 differs from both prepared rows, so the key value checked after the delete can
    // only come from this row.
    ASSERT_TRUE(RunDml(*c, "insert into AUD_VEICULO (EMPRESA, CHASSI, NOME) values (2, 'CHASSI-NOVO', 'Up')"));
    std::string log = Texto(*c, "select max(LOG_NUM) from GER_LOG_SISTEMA");
    EXPECT_EQ(Texto(*c, "select TIPO from GER_LOG_SISTEMA where LOG_NUM = " + log), "I");
    EXPECT_EQ(Texto(*c, "select VALOR from GER_LOG_CHAVE_VARCHAR where LOG_NUM = " + log), "CHASSI-NOVO");
    // An insert logs its key but no column values.
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_SISTEMA_CLOB where LOG_NUM = " + log), 0);

    ASSERT_TRUE(RunDml(*c, "delete from AUD_VEICULO where CHASSI = 'CHASSI-NOVO'"));
    log = Texto(*c, "select max(LOG_NUM) from GER_LOG_SISTEMA");
    EXPECT_EQ(Texto(*c, "select TIPO from GER_LOG_SISTEMA where LOG_NUM = " + log), "E");
    // The row is already gone when this is read, so the 2 must have been taken from the old values
    // while the trigger ran.
    EXPECT_EQ(Int(*c, "select cast(VALOR as integer) from GER_LOG_CHAVE_NUMBER where LOG_NUM = " + log), 2);
    EXPECT_EQ(Texto(*c, "select VALOR from GER_LOG_CHAVE_VARCHAR where LOG_NUM = " + log), "CHASSI-NOVO");

    // The same trigger again, now auditing another column: it is replaced.
    // (With the first test's update trigger, auditing NOME and VALOR, in place
    // whether or not that test ran in this process.)
    ASSERT_EQ(CriaGatilho(*c, "TRG_AUD_VEICULO_A", "AUD_VEICULO", "A", "NOME,VALOR"), "");
    ASSERT_EQ(CriaGatilho(*c, "TRG_AUD_VEICULO_U", "AUD_VEICULO", "A", "NOME"), "");
    // The second creation under the same name must succeed and leave only DTA_VENDA audited by
    // this trigger.
    ASSERT_EQ(CriaGatilho(*c, "TRG_AUD_VEICULO_U", "AUD_VEICULO", "A", "DTA_VENDA"), "");
    const int antes = Int(*c, "select count(*) from GER_LOG_SISTEMA");
    ASSERT_TRUE(RunDml(*c, "update AUD_VEICULO set NOME = 'Polo GTS' where CHASSI = '9BWZZZ377VT004252'"));
    ASSERT_TRUE(RunDml(*c, "update AUD_VEICULO set DTA_VENDA = '2026-04-01' where CHASSI = '9BWZZZ377VT004252'"));
    // Only the DTA_VENDA change fires the replaced trigger (the update
    // trigger of the first test audits NOME and VALOR and fires once more).
    EXPECT_EQ(Int(*c, "select count(*) from GER_LOG_SISTEMA"), antes + 2);
    log = Texto(*c, "select max(LOG_NUM) from GER_LOG_SISTEMA");
    // The count alone would not prove the replacement: were the trigger still auditing NOME, the
    // first update would write two entries and the second none, again two. Finding DTA_VENDA in
    // the newest entry tells the cases apart.
    EXPECT_EQ(Texto(*c, "select CAMPO from GER_LOG_SISTEMA_CLOB where LOG_NUM = " + log), "DTA_VENDA");
}

TEST_F(AuditoriaTest, CriaGatilhoWithoutADatabaseConnectionAnswersTheGenericError) {
    // Connects directly instead of through Sessao, so no server class is set up and no company or
    // branch is chosen.
    auto c = Client::Connect(dms::testing::LoginOptions(Home(), Server().Port(), 30s));
    EXPECT_EQ(Answer(*c, kGeral1, "CriaGatilho", {"TRG_Y", "AUD_VEICULO", "I", "", "INTERBASE"}),
              "Erro ao criar a Trigger");
}

TEST_F(AuditoriaTest, CriaGatilhoAnswersErrorsAsText) {
    auto c = Sessao();
    // This name is well formed and passes the name check, but the table has no such column. The
    // next two calls fail on the form of their names, and the last on a table that does not exist.
    EXPECT_FALSE(CriaGatilho(*c, "TRG_X", "AUD_VEICULO", "A", "NAO_EXISTE").empty());
    EXPECT_FALSE(CriaGatilho(*c, "TRG_X", "AUD_VEICULO; drop table AUD_VEICULO", "A", "NOME").empty());
    EXPECT_FALSE(CriaGatilho(*c, "TRG_X", "AUD_VEICULO", "A", "NOME) or (1=1").empty());
    EXPECT_FALSE(CriaGatilho(*c, "TRG_X", "TABELA_QUE_NAO_EXISTE", "I", "").empty());
    // Both prepared rows are still there, so the drop pasted into the table name was not run. The
    // next check makes sure that no failed attempt left a trigger behind.
    EXPECT_EQ(Int(*c, "select count(*) from AUD_VEICULO"), 2);
    EXPECT_EQ(Int(*c, "select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'TRG_X'"), 0);
}

// --- XML signing ---------------------------------------------------------------

int Roda(const std::string& comando) {
    const int r = std::system(comando.c_str());
    // system returns a wait status, not the exit code itself. A shell ended by a signal gives -1,
    // which no exit code from 0 to 255 can equal.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Makes a throwaway certificate, stores it for the branch, has the server sign a document and lets
// the separate xmlsec1 program judge the result. Needs openssl and xmlsec1 on the machine.
TEST_F(AuditoriaTest, ExecutaAssinaturaSignsWithTheBranchCertificateAndXmlsecVerifiesIt) {
    dms::testing::TempDir dir;
    const std::string pasta = dir.path();
    // A test certificate; its password travels in the environment only.
    ::setenv("AUD_SENHA_PFX", "s3nh@ do certificado", 1);
    // Creates a self-signed certificate with its key and packs both into cert.pfx for the server.
    // cert.pem stays beside it, because xmlsec1 later takes it as the trusted certificate.
    ASSERT_EQ(Roda("cd '" + pasta + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout chave.pem -out cert.pem "
                   "-days 2 -subj '/CN=Revenda Demo' >/dev/null 2>&1 && openssl pkcs12 -export -in cert.pem "
                   "-inkey chave.pem -out cert.pfx -passout env:AUD_SENHA_PFX >/dev/null 2>&1"),
              0);
    // Must come before the kdt::Cript calls below. The server runs in this same process, so it
    // decrypts the stored password with the key set here.
    kdt::SetCipherKey("chave de teste dos segredos");
    auto c = Sessao();
    ASSERT_TRUE(RunDml(*c, "update GER_REVENDA set PATH_CERTIFICADO = '" + pasta +
                               "/cert.pfx', PASSWORD_CERTIFICADO = '" + kdt::Cript("s3nh@ do certificado") +
                               "', NFE_CERTIFICADO = 'Revenda Demo' where EMPRESA = 1 and REVENDA = 1"));

    // The Id of infNFe is what the signature's URI must point to, as "#NFe3526". The accented word
    // checks that non-ASCII text comes through signing unchanged.
    const std::string xml =
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe3526\" versao=\"4.00\"><ide><cUF>35</cUF>"
        "<natOp>Venda de peças</natOp></ide></infNFe></NFe>";
    const std::string assinado = Answer(*c, kGeral1, "ExecutaAssinatura", {xml, "infNFe"}).get<std::string>();
    // The signature has to follow the signed element directly, as its sibling and not inside it.
    EXPECT_TRUE(Tem(assinado, "</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")) << assinado;
    EXPECT_TRUE(Tem(assinado, "URI=\"#NFe3526\"")) << assinado;
    EXPECT_TRUE(Tem(assinado, "<X509Certificate>")) << assinado;
    EXPECT_TRUE(Tem(assinado, "Venda de peças")) << assinado;
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before xmlsec1 opens it.
        std::ofstream(pasta + "/assinado.xml") << assinado;
    }
    // Without a DTD, xmlsec1 does not know that Id is an identifier. The --id-attr option says so
    // for infNFe, and otherwise the "#NFe3526" reference could not be resolved. The text ends in
    // an opening quote that the callers close after the file name.
    const std::string verifica = "xmlsec1 --verify --trusted-pem '" + pasta + "/cert.pem' --id-attr:Id infNFe '";
    EXPECT_EQ(Roda(verifica + pasta + "/assinado.xml' >/dev/null 2>&1"), 0);
    // A changed document no longer verifies.
    std::string alterado = assinado;
    // Replaces the 7 characters "<cUF>35" with as many others. The document stays well formed, but
    // the digest of the signed element no longer fits.
    alterado.replace(alterado.find("<cUF>35"), 7, "<cUF>41");
    {
        std::ofstream(pasta + "/alterado.xml") << alterado;
    }
    EXPECT_NE(Roda(verifica + pasta + "/alterado.xml' >/dev/null 2>&1"), 0);

    // No such element, or a wrong password: an error for the caller.
    EXPECT_ANY_THROW(c->Call(kGeral1, "ExecutaAssinatura", {xml, "infEvento"}));
    // The wrong password is encrypted like the right one, so decrypting works and the failure
    // comes from opening the certificate file.
    ASSERT_TRUE(RunDml(*c, "update GER_REVENDA set PASSWORD_CERTIFICADO = '" + kdt::Cript("errada") +
                               "' where EMPRESA = 1 and REVENDA = 1"));
    EXPECT_ANY_THROW(c->Call(kGeral1, "ExecutaAssinatura", {xml, "infNFe"}));
    ::unsetenv("AUD_SENHA_PFX");
}

// --- remote administration ------------------------------------------------------

TEST_F(AuditoriaTest, UsersListAndServerValues) {
    auto a = Sessao();
    auto b = Sessao();
    const Json pacote = Answer(*a, kGeral1, "RetornaListaUsuariosServer");
    // The packet may come bare or wrapped under "$packet", and both forms are accepted.
    const Json& p = pacote.contains("$packet") ? pacote.at("$packet") : pacote;
    ASSERT_EQ(p.at("fields").at(0).at("name"), "ID");
    std::vector<int> ids;
    for (const auto& row : p.at("rows")) ids.push_back(row.at(0).get<int>());
    // Other clients may be connected as well, so the test looks for its own two sessions and does
    // not count the list.
    EXPECT_NE(std::find(ids.begin(), ids.end(), a->SessionId()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), b->SessionId()), ids.end());

    // The five arguments are outputs: the values sent are placeholders, and the answers come back
    // in params in the same positions.
    const auto r = a->Call(kGeral1, "RetornaValoresServer", {0, 0, "", "", ""});
    EXPECT_GE(r.params.at(0).get<int>(), 0);
    EXPECT_GE(r.params.at(1).get<int>(), 0);
    EXPECT_EQ(r.params.at(2), "24/03/2026 - 13:10");
    EXPECT_EQ(r.params.at(3), "5.19");
    EXPECT_TRUE(std::regex_match(r.params.at(4).get<std::string>(),
                                 std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")))
        << r.params.at(4);
}

TEST_F(AuditoriaTest, OnlyAVerifiedAdministratorKicksAnotherSession) {
    auto vitima = Sessao();
    auto comum = Sessao();
    // Not verified at all, then verified as a user who is no administrator.
    EXPECT_ANY_THROW(comum->Call(kGeral1, "KickUser", {vitima->SessionId()}));
    // The password is wrong, so the session stays unverified and the kick that follows is refused
    // as before.
    EXPECT_EQ(Answer(*comum, kGeral, "ValidaSenhaUsuario", {1, "senha errada"}), false);
    EXPECT_ANY_THROW(comum->Call(kGeral1, "KickUser", {vitima->SessionId()}));
    // A refused call must also leave its method name in the server's log.
    EXPECT_TRUE(Tem(LogDoServidor(), "TdmGeral1Server.KickUser")) << LogDoServidor();
    EXPECT_EQ(Int(*vitima, "select 7 from RDB$DATABASE"), 7);  // still connected

    auto admin = Administrador();
    admin->Call(kGeral1, "KickUser", {vitima->SessionId()});
    bool caiu = false;
    // The kicked session need not be gone when KickUser returns. The loop tries up to 50 times
    // with 100 ms between, about five seconds, and stops at the first call that fails.
    for (int i = 0; i < 50 && !caiu; ++i) {
        try {
            vitima->Call(kConexao, "ExecutaSQLInteger", {"select 7 from RDB$DATABASE"});
            std::this_thread::sleep_for(100ms);
        } catch (const std::exception&) {
            caiu = true;
        }
    }
    EXPECT_TRUE(caiu);
    // Only the named session may fall, so the administrator's own must still answer.
    EXPECT_EQ(Int(*admin, "select 7 from RDB$DATABASE"), 7);
}

// Takes the bytes bare or wrapped under "$bytes". Text that is not valid Base64 becomes an empty
// string, so the search for a statement in it simply fails.
std::string Conteudo(const Json& bytes) {
    const Json& b = bytes.contains("$bytes") ? bytes.at("$bytes") : bytes;
    return kdt::Base64Decode(b.get<std::string>()).value_or("");
}

TEST_F(AuditoriaTest, TheTraceOfAnotherSessionIsForAnAdministrator) {
    auto alvo = Sessao();
    auto comum = Sessao();
    auto admin = Administrador();
    const std::string idAlvo = std::to_string(alvo->SessionId());

    // One's own trace needs no administrator.
    comum->Call(kGeral1, "HabilitaMonitor", {true, std::to_string(comum->SessionId())});
    // The literal is a marker: the same text must turn up in the trace read next. The call has to
    // come after the monitor is switched on.
    Int(*comum, "select 11 from RDB$DATABASE");
    // The second argument is an output. It is sent as null, and the trace comes back as
    // params.at(1).
    const auto proprio = comum->Call(kGeral1, "MostraMonitor", {std::to_string(comum->SessionId()), nullptr});
    EXPECT_EQ(proprio.result, true);
    EXPECT_TRUE(Tem(Conteudo(proprio.params.at(1)), "select 11 from RDB$DATABASE"));
    comum->Call(kGeral1, "HabilitaMonitor", {false, std::to_string(comum->SessionId())});

    // Another session's: refused to the others, logged.
    EXPECT_ANY_THROW(comum->Call(kGeral1, "HabilitaMonitor", {true, idAlvo}));
    EXPECT_ANY_THROW(comum->Call(kGeral1, "MostraMonitor", {idAlvo, nullptr}));
    EXPECT_TRUE(Tem(LogDoServidor(), "TdmGeral1Server.MostraMonitor"));

    // The administrator switches it on; the target's next statement is traced
    // there, and the administrator's own calls still run in its own session.
    admin->Call(kGeral1, "HabilitaMonitor", {true, idAlvo});
    Int(*alvo, "select 12345 from RDB$DATABASE");
    // The administrator's statement uses another number, so the trace shows whose calls were
    // recorded: 12345 must be in it and 54321 must not.
    Int(*admin, "select 54321 from RDB$DATABASE");
    const auto r = admin->Call(kGeral1, "MostraMonitor", {idAlvo, nullptr});
    EXPECT_EQ(r.result, true);
    const std::string trace = Conteudo(r.params.at(1));
    EXPECT_TRUE(Tem(trace, "select 12345 from RDB$DATABASE")) << trace;
    EXPECT_FALSE(Tem(trace, "54321")) << trace;
    admin->Call(kGeral1, "HabilitaMonitor", {false, idAlvo});

    // A session that is not connected: false; an id not in digits: an error.
    EXPECT_EQ(admin->Call(kGeral1, "MostraMonitor", {"987654", nullptr}).result, false);
    EXPECT_ANY_THROW(admin->Call(kGeral1, "MostraMonitor", {"12a", nullptr}));
    // After the malformed id was refused, the administrator's session must still run statements.
    EXPECT_EQ(Int(*admin, "select 3 from RDB$DATABASE"), 3);
}

// A session's thread lets go of the session only after its answer has left,
// so its client may already be sending the next request: another session's
// monitor waits for such a moment instead of calling the session busy, and
// still gives up on a session that stays busy.
TEST_F(AuditoriaTest, AnotherSessionsMonitorWaitsForARequestThatIsEnding) {
    auto alvo = Sessao();
    auto admin = Administrador();
    const std::string idAlvo = std::to_string(alvo->SessionId());
    // The server lives in this process, so the test can reach the target's session object and hold
    // its mutex as a running request would.
    dms::transport::Session* sessao = dms::SessionById(alvo->SessionId());
    ASSERT_NE(sessao, nullptr);
    admin->Call(kGeral1, "HabilitaMonitor", {true, idAlvo});

    // The target's thread holds the session a little longer; it is waited for.
    auto segura = [sessao](std::chrono::milliseconds tempo, std::promise<void>& preso) {
        // The lock is taken before the promise is fulfilled. Whoever waits on the promise
        // therefore knows that the session is already held, and the monitor call cannot slip in
        // ahead.
        std::lock_guard<std::timed_mutex> ocupada(sessao->RequestMutex());
        preso.set_value();
        std::this_thread::sleep_for(tempo);
    };
    {
        std::promise<void> preso;
        // 300 ms is to be waited out by the server, while the 4 s further down must exceed its
        // patience. A change to the server's waiting time has to keep it between the two.
        std::thread dono(segura, 300ms, std::ref(preso));
        preso.get_future().wait();
        dms::client::CallResult r;
        // An EXPECT, not an ASSERT: the test must go on to the join even on failure, because
        // destroying a thread that is still joinable ends the program.
        EXPECT_NO_THROW(r = admin->Call(kGeral1, "MostraMonitor", {idAlvo, nullptr}));
        dono.join();
        EXPECT_EQ(r.result, true);
    }
    // One that stays busy is reported as such, and the session goes on.
    {
        std::promise<void> preso;
        std::thread dono(segura, 4s, std::ref(preso));
        preso.get_future().wait();
        try {
            // Reaching the line after this call means that the server answered although the
            // session was held, hence the explicit failure.
            admin->Call(kGeral1, "MostraMonitor", {idAlvo, nullptr});
            ADD_FAILURE() << "a busy session answered";
        } catch (const std::exception& e) {
            EXPECT_TRUE(Tem(e.what(), "está ocupada")) << e.what();
        }
        // Joined outside the try block, so it happens whether or not the call threw, and before
        // the promise the thread refers to goes out of scope.
        dono.join();
    }
    // Being reported as busy must not harm the target, which still answers once its mutex is free.
    EXPECT_EQ(Int(*alvo, "select 5 from RDB$DATABASE"), 5);
    admin->Call(kGeral1, "HabilitaMonitor", {false, idAlvo});
}

TEST_F(AuditoriaTest, AdministrativeProgramsOnlyFromTheListAndOnlyForAnAdministrator) {
    dms::testing::TempDir dir;
    const std::string feito = dir.path() + "/feito";
    const std::string outro = dir.path() + "/outro";
    auto comum = Sessao();
    // An ordinary session is refused even for the listed program. That no file appears shows the
    // refusal came before the program was started.
    EXPECT_ANY_THROW(comum->Call(kAplicacao, "ExecutaComandoWinAdm", {"/usr/bin/touch", feito}));
    EXPECT_FALSE(std::filesystem::exists(feito));
    EXPECT_TRUE(Tem(LogDoServidor(), "TAplicacaoServer.ExecutaComandoWinAdm"));

    auto admin = Administrador();
    // A program that the settings do not list, even under another spelling.
    for (const char* programa : {"/bin/touch", "touch", "/usr/bin/touch2", "/usr/bin/rm", "/bin/sh"})
        EXPECT_ANY_THROW(admin->Call(kAplicacao, "ExecutaComandoWinAdm", {programa, feito})) << programa;
    // Each refused spelling was given the same file argument, so one check covers all five.
    EXPECT_FALSE(std::filesystem::exists(feito));
    // The listed one runs with its parameters as separate arguments, no shell.
    admin->Call(kAplicacao, "ExecutaComandoWinAdm", {"/usr/bin/touch", feito + " " + outro + ";"});
    EXPECT_TRUE(std::filesystem::exists(feito));
    EXPECT_TRUE(std::filesystem::exists(outro + ";"));
    EXPECT_FALSE(std::filesystem::exists(outro));
}

TEST_F(AuditoriaTest, EncerraPIDEndsOnlyThisServerProgramForAnAdministrator) {
    // Another program's process: refused even to the administrator.
    pid_t pid = 0;
    // posix_spawn takes an array of non-const char pointers, so the program name and its argument
    // are kept in writable arrays.
    char programa[] = "/bin/sleep";
    char segundos[] = "30";
    char* argv[] = {programa, segundos, nullptr};
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // Closes each descriptor from 3 upwards in the child, which keeps only the three standard
    // streams.
    posix_spawn_file_actions_addclosefrom_np(&acoes, 3);  // not the database's files
    ASSERT_EQ(posix_spawn(&pid, programa, &acoes, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&acoes);
    const std::string id = std::to_string(pid);

    auto comum = Sessao();
    // Refused for lack of administrator rights, whatever process the number names. The loop below
    // repeats the request as administrator, where the process itself is the reason.
    EXPECT_ANY_THROW(comum->Call(kAplicacao, "EncerraPID", {id}));
    EXPECT_TRUE(Tem(LogDoServidor(), "TAplicacaoServer.EncerraPID"));
    auto admin = Administrador();
    // Besides the sleeping process, the list holds text, an empty string, process 1 and a valid
    // number followed by more text. The last one shows that the whole string has to be a number,
    // not just its beginning.
    for (const std::string& pedido : {id, std::string("abc"), std::string(""), std::string("1"), id + " 1"})
        EXPECT_ANY_THROW(admin->Call(kAplicacao, "EncerraPID", {pedido})) << pedido;
    // Signal 0 delivers nothing and only checks that the process can be signalled.
    EXPECT_EQ(::kill(pid, 0), 0);  // still running
    ::kill(pid, SIGKILL);
    // Waiting for the killed child collects its exit status, so that no zombie process is left
    // behind. The status itself is not looked at.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace
