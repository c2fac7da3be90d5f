// Login-time loading, brand helpers, VW review periods and the web-client
// exchange of the session parameters, on a fresh embedded Firebird database
// with the demo dealership. The session's queries run on a direct connection
// through hooks installed here.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/mensagem_dialogo.h"
#include "dms/mensagem_web.h"
#include "dms/verifica_nova_versao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/schema/create_database.h"
#include "kdt/cipher.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/log.h"
#include "kdt/strings.h"

namespace fs = std::filesystem;

namespace dms {
namespace {

// Runs the session's statements on a direct connection, adapted to Firebird.
struct DbHooks : AplicacaoHooks {
    // Not owned. SetUp points it at the suite's shared connection, so every statement the session
    // sends through these hooks runs inside the test's open transaction and sees rows that Exec
    // wrote but nobody committed. It must be set before the first query.
    db::Connection* conn = nullptr;
    // Counts the two kinds of read, not Executa. A test compares the count before and after a call
    // to tell a fresh query from an answer the session kept in memory.
    int consultas = 0;

    // Rewrites the statement for Firebird, then binds each value by the type it holds: 32-bit
    // integer, double, otherwise text. The command text goes in first because the parameters are
    // then looked up by name in that dataset. A value of any further variant type would throw from
    // std::get, so a new parameter type needs its own branch here.
    void Bind(db::SQLDataSet& sds, const std::string& sql, const std::vector<ConsultaParametro>& params) {
        sds.SetCommandText(kdt::CompatBanco(sql, "INTERBASE"));
        for (const auto& [name, value] : params) {
            db::Param& p = sds.ParamByName(name);
            if (auto* i = std::get_if<std::int32_t>(&value))
                p.SetInteger(*i);
            else if (auto* d = std::get_if<double>(&value))
                p.SetFloat(*d);
            else
                p.SetString(std::get<std::string>(value));
        }
    }
    // Copies the row under the cursor into plain values, so the result outlives the dataset. The
    // caller must have checked that the cursor is not past the end.
    static std::vector<ConsultaCampo> Linha(const db::SQLDataSet& sds) {
        std::vector<ConsultaCampo> row;
        for (const auto& f : sds.Fields()) {
            ConsultaCampo c;
            c.isNull = f.IsNull();
            // Set for a null field too, so a null date can still be told from a null text. Both
            // date types count as dates.
            c.isDateTime = f.Type() == db::FieldType::DateTime || f.Type() == db::FieldType::Date;
            if (!c.isNull) {
                // A date goes to number and everything else, integers included, goes to text. A
                // null field fills neither and leaves both at their defaults.
                if (c.isDateTime)
                    c.number = f.AsDateTime();
                else
                    c.text = f.AsString();
            }
            row.push_back(c);
        }
        return row;
    }
    // No row gives nullopt, which is different from a row whose fields are all null. Only the
    // first row is read, whatever the size of the result.
    std::optional<std::vector<ConsultaCampo>> ConsultaPrimeiraLinha(
        const std::string& sql, const std::vector<ConsultaParametro>& params) override {
        ++consultas;
        db::SQLDataSet sds("sdsConsultaExt", conn);
        Bind(sds, sql, params);
        sds.Open();
        if (sds.Eof()) return std::nullopt;
        return Linha(sds);
    }
    // Reads every row. The column names are taken before the loop, so a query that finds nothing
    // still returns its columns with an empty list of rows.
    ConsultaResultado ConsultaLinhas(const std::string& sql, const std::vector<ConsultaParametro>& params) override {
        ++consultas;
        db::SQLDataSet sds("sdsConsultaExt", conn);
        Bind(sds, sql, params);
        sds.Open();
        ConsultaResultado r;
        for (const auto& f : sds.Fields()) r.colunas.push_back(f.Name());
        for (; !sds.Eof(); sds.Next()) r.linhas.push_back(Linha(sds));
        return r;
    }
    // Runs a data change on the same connection, so the rollback in TearDown undoes it together
    // with the test's own rows. It leaves consultas alone.
    std::int64_t Executa(const std::string& sql, const std::vector<ConsultaParametro>& params) override {
        db::SQLDataSet sds("sdsExecutaDML", conn);
        Bind(sds, sql, params);
        return sds.ExecSQL();
    }
};

// Every query fails, as with a lost connection.
struct FalhaHooks : AplicacaoHooks {
    // The only query this type overrides. FederatedSignIn installs it to see that a failed read
    // switches the feature off and empties its texts, with no exception reaching the caller.
    std::optional<std::vector<ConsultaCampo>> ConsultaPrimeiraLinha(const std::string&,
                                                                    const std::vector<ConsultaParametro>&) override {
        throw std::runtime_error("conexão perdida");
    }
};

// A missing file gives an empty text instead of an error. Tests rely on this: after the dialog log
// is removed, "" means that no dialog was written since.
std::string LeArquivo(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The database and its connection live for the whole suite. Each test has its own transaction,
// home folder, hooks and TAplicacao. The installed hooks, the home folder and the wait step are
// static settings of the program, outside the transaction, so the fixture has to set and restore
// them itself.
class AplicacaoLogin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the generated name over the X's, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/dms_login_XXXXXX";
        dir_ = new std::string(mkdtemp(tmpl));
        // The file must exist before the connection below opens it under the same path.
        schema::CreateDatabase(*dir_ + "/login.fdb", true);
        conn_ = new db::Connection();
        conn_->SetKind("INTERBASE");
        db::DriverSettings d;
        d.driverName = "Firebird";
        d.params = {"DataBase=" + *dir_ + "/login.fdb", "User_Name=SYSDBA"};
        conn_->SetDriver(d);
        conn_->Open();
    }
    // The connection is destroyed before the folder that holds its database file is removed. The
    // error_code form of remove_all keeps a failed cleanup from throwing.
    static void TearDownTestSuite() {
        delete conn_;
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
    }
    void SetUp() override {
        // The hooks get their connection before they are installed, and both steps come before the
        // session object is created, so no query can reach a null connection.
        hooks_.conn = conn_;
        SetAplicacaoHooks(&hooks_);
        // The folder is named after the running test, so the logs one test reads hold nothing
        // written by another.
        home_ = fs::path(*dir_) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(home_);
        TAplicacao::SetHomeFolder(home_.string());
        // Cuts the step of the web waits to one millisecond. A question with a limit of 3 seconds
        // makes three waits, so here it gives up after some 3 ms instead of 3 s. TearDown puts the
        // step of 1000 back.
        TAplicacao::SetPassoEsperaWeb(1);
        conn_->StartTransaction();  // every test's rows are rolled back
        // The tests write the branch parameters they need themselves.
        conn_->ExecuteDirect("delete from PEC_PARAMETRO");
        // Company 1, branch 1 is the starting point of every test. Tests that need another branch,
        // or a session with nothing loaded yet, change it or build a TAplicacao of their own.
        a_ = std::make_unique<TAplicacao>();
        a_->SetBancoDados("INTERBASE");
        a_->SetEmpresa(1);
        a_->SetRevenda(1);
    }
    // The session goes first, while its hooks and the transaction still exist, and the rollback
    // then drops the test's rows. The global hook pointer has to be cleared because hooks_ is a
    // member of this test object and would be left dangling.
    void TearDown() override {
        a_.reset();
        conn_->Rollback();
        SetAplicacaoHooks(nullptr);
        TAplicacao::SetPassoEsperaWeb(1000);
    }
    // Uses the same connection as the hooks, so the session sees the change at once, without a
    // commit.
    static void Exec(const std::string& sql) { conn_->ExecuteDirect(sql); }
    // The dialogs logged in this test's home folder, or "" when none was. Table tests delete the
    // file between cases so that each case reads only its own dialogs.
    std::string Dialogos() const { return LeArquivo(home_ / "logdialogo.txt"); }
    // The month before today's, with its last day as the closing date.
    static double FimMesAnterior() { return kdt::PrimeiroDia(kdt::Date()) - 1; }

    // Allocated in SetUpTestSuite and freed in TearDownTestSuite; both pointers are valid only
    // between the two.
    static std::string* dir_;
    static db::Connection* conn_;
    // One object per test, so its query counter starts at 0 each time.
    DbHooks hooks_;
    fs::path home_;
    std::unique_ptr<TAplicacao> a_;
};
std::string* AplicacaoLogin::dir_ = nullptr;
db::Connection* AplicacaoLogin::conn_ = nullptr;

// --- branch loader -----------------------------------------------------------

TEST_F(AplicacaoLogin, BranchLoaderCopiesTheBranchAndItsSettings) {
    // Gives the columns values that can be recognised in the checks below, with switches both on
    // and off, so that a getter wired to the wrong column or stuck at a default is likely to show.
    Exec(
        "update GER_REVENDA set MARCA = 'QZ', TIPO_MARCA = 'A', CLIENTE = 77, USA_NOME_FANTASIA_RODAPE = 'S', "
        "QDT_HORAS_DIF_SERVIDOR = 0, EXTENSAO_RELATORIO = 1, ESTPECAS_ST = 'S', IPI_VENDA = 'N', USA_PAF_ECF = 'S', "
        "HOMOLOGACAO = 'N', ID_NO_ICARROS = 'X1', USA_NFCE = 'S', NFCE_ENDERECO = 'http://qex', SISTEMA_SAT = 2, "
        "URL_VESK_DMS = 'https://h/VeskDMSPrincipal/api', DOWNLOAD_DOC_CNPJ_REVENDA = 'S', DIR_ARQUIVOS = '/dados' "
        "where EMPRESA = 1 and REVENDA = 1");
    // A closing date at the end of last month is what the refusals table accepts for a processing
    // date in this month. A closing date one month older would make the load fail.
    Exec("insert into PEC_PARAMETRO (EMPRESA, REVENDA, DATA_ENCERRAMENTO, PECA_MAIS_DE_UMA_TRIBUTACAO) values (1, 1, " +
         kdt::DataPSql(FimMesAnterior(), "INTERBASE") + ", 'S')");
    // Firebird's "update or insert ... matching" changes the row with this key or creates it, so
    // the test does not depend on whether the table already holds one.
    Exec(
        "update or insert into VEI_PARAMETRO (EMPRESA, REVENDA, UTILIZA_PRECO_PACOTE, UTILIZA_PRECO_EDICAO) values (1, "
        "1, 'S', 'N') matching (EMPRESA, REVENDA)");
    a_->SetUsuario(0);
    std::string msg;
    // ASSERT, not EXPECT: after a refused load the checks that follow would only repeat the same
    // failure. The kept message is printed to say why it was refused.
    ASSERT_TRUE(a_->BuscaDadosRevendaWeb(true, true, msg)) << a_->sPbMsgTessalWeb();
    EXPECT_EQ(msg, "");
    EXPECT_EQ(a_->sPbMsgTessalWeb(), "");
    // The row was written with 'QZ', yet the loaded brand is 'ZUMA': the loader translates the
    // code, and Get_Marca then recognises the translated one.
    EXPECT_EQ(a_->Marca(), "ZUMA");
    EXPECT_EQ(a_->Get_Marca(), tmZumaro);
    EXPECT_EQ(a_->CNPJ(), "11222333000181");
    EXPECT_EQ(a_->ClienteRevenda(), 77);
    EXPECT_EQ(a_->RevendaRodape(), "Demo Matriz");
    EXPECT_EQ(a_->NomeEmpresa(), "Demonstração Veículos Ltda");
    EXPECT_EQ(a_->Extensao_agendaProc(), ".pdf");
    EXPECT_TRUE(a_->Regime_Pecas_ST());
    EXPECT_FALSE(a_->Tributa_IPI_Pecas());
    EXPECT_TRUE(a_->UsaPAFECF());
    EXPECT_TRUE(a_->IntegraICarros());
    EXPECT_TRUE(a_->UsaNFCe());
    EXPECT_EQ(a_->UrlQexClient(), "http://qex");
    EXPECT_EQ(a_->SistemaSAT(), 2);
    EXPECT_EQ(a_->URLVeskDMS(), "https://h/VeskDMSPrincipal/api");
    EXPECT_EQ(a_->APIVeskDMS(), "https://h/VeskDMS/api");
    EXPECT_TRUE(a_->DownloadDocCnpjRevenda());
    EXPECT_EQ(a_->DirArquivos(), "/dados");
    EXPECT_TRUE(a_->Bitributacao());
    EXPECT_EQ(a_->DataEncerramento(), FimMesAnterior());
    EXPECT_TRUE(a_->Usa_Preco_Pacote());
    EXPECT_FALSE(a_->Usa_Preco_Edicao());
    EXPECT_FALSE(a_->TessalVW());
}

TEST_F(AplicacaoLogin, BranchLoaderFordAudiAndAzureAddress) {
    // Branch 2 plays the Ford case while branch 1 is turned into Audi further down, so one session
    // can be moved from brand to brand by changing its branch and loading again.
    Exec("update GER_REVENDA set MARCA = 'FORD', TIPO_MARCA = 'C' where EMPRESA = 1 and REVENDA = 2");
    Exec(
        "update or insert into FOR_PARAMETRO (EMPRESA, REVENDA, UTILIZA_FORDSEIS) values (1, 2, NULL) matching "
        "(EMPRESA, REVENDA)");
    Exec("insert into PEC_PARAMETRO (EMPRESA, REVENDA, DATA_ENCERRAMENTO) values (1, 2, " +
         kdt::DataPSql(FimMesAnterior(), "INTERBASE") + ")");
    a_->SetRevenda(2);
    a_->SetURLAzure("https://azure/VeskDMSPrincipal");
    // Set to true first, so that the false checked below can only come from the load.
    a_->SetUsa_FordSEIS(true);
    ASSERT_TRUE(a_->BuscaDadosRevenda(true));
    EXPECT_FALSE(a_->Usa_FordSEIS());  // a null switch reads as "N"
    // The address set on the session is the one in force after this load. The API address is
    // derived from it in the same way, by dropping "Principal".
    EXPECT_EQ(a_->URLVeskDMS(), "https://azure/VeskDMSPrincipal");
    EXPECT_EQ(a_->APIVeskDMS(), "https://azure/VeskDMS");

    Exec("update FOR_PARAMETRO set UTILIZA_FORDSEIS = 'S' where EMPRESA = 1 and REVENDA = 2");
    Exec("update GER_REVENDA set MARCA = 'AUDI' where EMPRESA = 1 and REVENDA = 1");
    Exec("insert into PEC_PARAMETRO (EMPRESA, REVENDA, DATA_ENCERRAMENTO) values (1, 1, " +
         kdt::DataPSql(FimMesAnterior(), "INTERBASE") + ")");
    // The session is still on branch 2 here, so this load reads the switch just changed to 'S'.
    // Only the next load, after SetRevenda(1), reads the Audi branch.
    EXPECT_TRUE(a_->BuscaDadosRevenda(true));
    EXPECT_TRUE(a_->Usa_FordSEIS());
    a_->SetRevenda(1);
    EXPECT_TRUE(a_->BuscaDadosRevenda(true));
    EXPECT_TRUE(a_->TessalVW());
}

TEST_F(AplicacaoLogin, BranchLoaderRefusalsTable) {
    const double hoje = kdt::Date();
    // Another day of this month.
    const double outroDia = hoje == kdt::PrimeiroDia(hoje) ? hoje + 1 : hoje - 1;
    const double mesPassado = FimMesAnterior();
    // One day before the first of the previous month. With today on 15/03/2026, mesPassado is
    // 28/02/2026 and this is 31/01/2026.
    const double doisMesesAtras = kdt::PrimeiroDia(mesPassado) - 1;
    // The encerramento of a case is written to the database and its other inputs are set on the
    // session. mensagem is compared whole, so a change of wording or line breaks in the loader has
    // to be repeated here.
    struct Caso {
        const char* what;
        int empresa, revenda, usuario;
        double processamento, encerramento;
        const char* sistema;
        bool ok;
        std::string mensagem;
    };
    // The fixed text on both sides of the month and year, the only part of this warning that
    // varies between the cases.
    const std::string aviso =
        "Mês/Ano da Data de processamento não pode ser superior a dois meses que a data de encerramento. "
        "\r\n\r\nAltere o login para Mês/Ano [";
    const std::string fimAviso =
        "] e execute a classificação em: [Peças - Gerenciamento do Estoque - Planejamento - Classificação por "
        "frequência e valor] selecione as empresas e clique em [Executar].";
    // The month the warning asks for is the one after the closing month. With today in March 2026,
    // a closing date in January asks for 02/2026, and a closing date and a processing date both in
    // February ask for 03/2026. The same pair in the current month is accepted, and so is the
    // January closing under system AFX.
    const Caso casos[] = {
        {"unknown company", 9, 1, 0, hoje, mesPassado, "", false, "[Erro 2006] Empresa não encontrada. Código [9]"},
        {"company without branches", 2, 1, 0, hoje, mesPassado, "", false, "[Erro 2007] Nenhuma revenda cadastrada."},
        {"unknown branch", 1, 7, 0, hoje, mesPassado, "", false, "[Erro 2008] Revenda não encontrada. Código [7]"},
        {"user without function 247 on another date", 1, 1, 2, outroDia, mesPassado, "", false,
         "[Erro 2454] Usuário não possui permissão para alterar a Data de Processamento.(Função 247)"},
        {"user with function 247 on another date", 1, 1, 3, outroDia, mesPassado, "", true, ""},
        {"closing two months back", 1, 1, 0, hoje, doisMesesAtras, "", false,
         aviso + kdt::FormatDateTime("mm/yyyy", kdt::PrimeiroDia(mesPassado)) + fimAviso},
        {"closing two months back, system AFX", 1, 1, 0, hoje, doisMesesAtras, "AFX", true, ""},
        {"processing month = closing month = this month", 1, 1, 0, hoje, hoje, "", true, ""},
        {"processing month = closing month, last month", 1, 1, 0, mesPassado, mesPassado, "", false,
         aviso + kdt::FormatDateTime("mm/yyyy", kdt::PrimeiroDia(hoje)) + fimAviso},
    };
    // Company 2 exists but gets no branch, which separates error 2007 from the unknown company of
    // error 2006.
    Exec("insert into GER_EMPRESA (EMPRESA, NOME) values (2, 'Sem revendas')");
    // User 3 receives function 247 and user 2 does not, so the two cases on another date differ
    // only in the user.
    Exec("insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (3, 247)");
    Exec("insert into PEC_PARAMETRO (EMPRESA, REVENDA) values (1, 1)");
    for (const auto& c : casos) {
        // No where clause is needed: the fixture emptied the table and the insert above left this
        // single row.
        Exec("update PEC_PARAMETRO set DATA_ENCERRAMENTO = " + kdt::DataPSql(c.encerramento, "INTERBASE"));
        // A new session for each case, so values loaded by an accepted case cannot hide a field
        // that a refusal fails to clear.
        TAplicacao a;
        a.SetBancoDados("INTERBASE");
        a.SetEmpresa(c.empresa);
        a.SetRevenda(c.revenda);
        a.SetUsuario(c.usuario);
        a.SetDataProcessamento(c.processamento);
        a.SetSistema(c.sistema);
        // A marker: a refused load must leave the company name empty, which could not be told from
        // "never loaded" without a value here first.
        a.SetRazaoSocial("antes");
        std::string msg;
        EXPECT_EQ(a.BuscaDadosRevendaWeb(true, true, msg), c.ok) << c.what;
        EXPECT_EQ(msg, c.mensagem) << c.what;
        EXPECT_EQ(a.sPbMsgTessalWeb(), c.mensagem) << c.what;
        if (!c.ok) {
            EXPECT_EQ(a.RazaoSocial(), "") << c.what;
        }
        // Without bLcExibeMsg the message is only kept.
        std::string calado;
        a.BuscaDadosRevendaWeb(false, true, calado);
        EXPECT_EQ(calado, "") << c.what;
        EXPECT_EQ(a.sPbMsgTessalWeb(), c.mensagem) << c.what;
    }
}

TEST_F(AplicacaoLogin, MessagesFollowTheReportingRule) {
    // Company 9 does not exist, so both loads below are refused with the same text and only its
    // route differs. With the third argument out of play, the first two flags as true and false
    // send it to a dialog, and both true would return it in msg, as the refusals table checks.
    a_->SetEmpresa(9);
    std::string msg;
    // Shown: on this host the dialog answers at once and is logged.
    EXPECT_FALSE(a_->BuscaDadosRevendaWeb(true, false, msg));
    EXPECT_EQ(msg, "");
    EXPECT_NE(Dialogos().find("Erro: [Erro 2006] Empresa não encontrada. Código [9] -> OK"), std::string::npos);
    // Hidden EIS session: the text log logeis.txt, nothing returned.
    a_->SetOcultoEIS(true);
    EXPECT_FALSE(a_->BuscaDadosRevendaWeb(true, true, msg));
    EXPECT_EQ(msg, "");
    EXPECT_NE(LeArquivo(home_ / "logeis.txt").find("[Erro 2006]"), std::string::npos);
}

TEST_F(AplicacaoLogin, UserBranchTable) {
    // The two branch rows get different cash desks and printers, so the numbers read back tell
    // which row was used. The printer is stored as text and comes back as a number: '8' gives 8.
    Exec("update GER_USUARIO_REVENDA set CAIXA = 4, IMPRESSORA = '8' where USUARIO = 0 and REVENDA = 2");
    Exec("update GER_USUARIO_REVENDA set CAIXA = 3, IMPRESSORA = '6' where USUARIO = 0 and REVENDA = 1");
    Exec("update GER_USUARIO_REVENDA set PADRAO = 'N' where USUARIO = 1");
    // A -1 in caixa or impressora stands for the value a new session starts with, so it shows that
    // the call left the field alone. empresaAuto and revendaAuto are codes as text, empty when
    // there is none.
    struct Caso {
        int usuario;
        const char* empresaAuto;
        const char* revendaAuto;
        bool ok;
        int empresa, revenda, caixa, impressora;
    };
    // The automatic pair counts only when both codes are given, and it is then taken even without
    // a row: 5 and 5 are set while cash desk and printer stay at -1. User 9 has no row at all, and
    // that is the only refusal.
    const Caso casos[] = {
        {0, "", "", true, 1, 1, 3, 6},      // the default row
        {0, "1", "2", true, 1, 2, 4, 8},    // the automatic pair and its row
        {0, "1", "", true, 1, 1, 3, 6},     // one code only: the default row
        {0, "5", "5", true, 5, 5, -1, -1},  // a pair without a row keeps cash and printer
        {1, "", "", true, 1, 1, 0, 0},      // no default row: the first
        {9, "", "", false, 0, 0, -1, -1},
    };
    for (const auto& c : casos) {
        // A fresh session is what makes the expected 0 and -1 meaningful; a shared one would carry
        // the numbers of the case before.
        TAplicacao a;
        a.SetUsuario(c.usuario);
        std::string msg;
        EXPECT_EQ(a.BuscaRevendaPadraoUsuarioWeb(c.empresaAuto, c.revendaAuto, true, true, msg), c.ok) << c.usuario;
        EXPECT_EQ(a.Empresa(), c.empresa) << c.usuario << c.empresaAuto;
        EXPECT_EQ(a.Revenda(), c.revenda) << c.usuario << c.revendaAuto;
        EXPECT_EQ(a.CaixaUsuarioRevenda(), c.caixa) << c.usuario << c.revendaAuto;
        EXPECT_EQ(a.ImpressoraUsuarioRomaneio(), c.impressora) << c.usuario << c.revendaAuto;
        EXPECT_EQ(
            msg,
            c.ok ? "" : "[Erro 2009] Nenhuma Revenda vinculada a este usuário. Comunique o administrador do sistema.");
    }
}

// --- policies and switches -----------------------------------------------------

TEST_F(AplicacaoLogin, PricePoliciesTable) {
    // pct and pctGar are pieces of SQL, four values each, pasted into the insert. That is how a
    // case can ask for NULL.
    struct Caso {
        const char* what;
        const char* pct;     // PCT_POLITICA_1..4
        const char* pctGar;  // PCT_POLITICA1_GAR..4_GAR
        int usuario;         // 2 has the single policy "1", 1 has none
        int atualAntes;
        bool usa;
        int atual;
        double politica1;
    };
    // Percentages are stored whole and loaded as fractions, so 5 becomes 0.05. One value other
    // than zero among the eight turns the policies on; with none, the current policy falls to 0. A
    // current policy of 7 is out of range and also falls to 0. The user's single policy replaces
    // the current one (4 becomes 1) when a normal percentage is set, but not when only a warranty
    // one is.
    const Caso casos[] = {
        {"all zero, single policy ignored", "0, 0, 0, 0", "0, 0, 0, 0", 2, 3, false, 0, 0},
        {"a policy in use keeps the current one", "5, 0, 0, 0", "0, 0, 0, 0", 1, 3, true, 3, 0.05},
        {"current out of range", "5, 0, 0, 0", "0, 0, 0, 0", 1, 7, true, 0, 0.05},
        {"single policy becomes current", "5, 10, 0, 0", "0, 0, 0, 0", 2, 4, true, 1, 0.05},
        {"warranty only: in use, single policy not applied", "0, 0, 0, 0", "2, 0, 0, 0", 2, 2, true, 2, 0},
        {"nulls read as 0", "NULL, NULL, NULL, NULL", "NULL, NULL, NULL, NULL", 2, 2, false, 0, 0},
    };
    for (const auto& c : casos) {
        Exec("delete from PEC_PARAMETRO");
        Exec(std::string("insert into PEC_PARAMETRO (EMPRESA, REVENDA, PCT_POLITICA_1, PCT_POLITICA_2, PCT_POLITICA_3, "
                         "PCT_POLITICA_4, PCT_POLITICA1_GAR, PCT_POLITICA2_GAR, PCT_POLITICA3_GAR, PCT_POLITICA4_GAR, "
                         "DES_POLITICA_1) values (1, 1, ") +
             c.pct + ", " + c.pctGar + ", 'Varejo')");
        // The same session serves all the cases, so the user and the current policy are set again
        // each time, and a percentage left from the case before must be overwritten by the call.
        a_->SetUsuario(c.usuario);
        a_->SetPolitica_Atual(c.atualAntes);
        a_->VerificaPolitica();
        EXPECT_EQ(a_->Usa_Politica_Preco(), c.usa) << c.what;
        EXPECT_EQ(a_->Politica_Atual(), c.atual) << c.what;
        EXPECT_DOUBLE_EQ(a_->Politica_1(), c.politica1) << c.what;
        // The description is loaded in every case, even where the policies are not in use.
        EXPECT_EQ(a_->Des_Politica_1(), "Varejo") << c.what;
    }
    // Without a parameter row the call must clear what the session held, so a percentage and a
    // description are planted first.
    Exec("delete from PEC_PARAMETRO");
    a_->SetPolitica_1(0.3);
    a_->SetDes_Politica_2("x");
    a_->VerificaPolitica();
    EXPECT_EQ(a_->Politica_1(), 0);
    EXPECT_EQ(a_->Des_Politica_2(), "");
    EXPECT_FALSE(a_->Usa_Politica_Preco());
}

TEST_F(AplicacaoLogin, BranchSwitches) {
    // No rows: switches off, closing date kept.
    a_->SetDataEncerramento(123);
    // Set to true beforehand to prove that a missing row turns the switch off, whereas the closing
    // date of 123 set above must survive.
    a_->SetUsa_Preco_Pacote(true);
    a_->VerificaDataEncerramento();
    a_->VerificaParametrosVeiculos();
    EXPECT_EQ(a_->DataEncerramento(), 123);
    EXPECT_FALSE(a_->Usa_Preco_Pacote());
    EXPECT_FALSE(a_->VerificaFordSEIS());

    Exec(
        "update or insert into VEI_PARAMETRO (EMPRESA, REVENDA, UTILIZA_PRECO_PACOTE, UTILIZA_PRECO_EDICAO) values (1, "
        "1, 'N', 'S') matching (EMPRESA, REVENDA)");
    // The value is 'X', neither 'S' nor 'N', and the check below still expects the switch to be
    // on.
    Exec(
        "update or insert into FOR_PARAMETRO (EMPRESA, REVENDA, UTILIZA_FORDSEIS) values (1, 1, 'X') matching "
        "(EMPRESA, REVENDA)");
    a_->VerificaParametrosVeiculos();
    EXPECT_FALSE(a_->Usa_Preco_Pacote());
    EXPECT_TRUE(a_->Usa_Preco_Edicao());
    EXPECT_TRUE(a_->VerificaFordSEIS());
}

TEST_F(AplicacaoLogin, NoAccountingAnswerIsKeptOnceRead) {
    a_->SetRevenda(5);  // no such branch: false, asked again next time
    // The counter is read as a difference, so queries made earlier in the test do not matter.
    const int antes = hooks_.consultas;
    EXPECT_FALSE(a_->NaoUsaContabilidade());
    EXPECT_FALSE(a_->NaoUsaContabilidade());
    // Two calls, two queries: the false given for a branch that was not found is not kept.
    EXPECT_EQ(hooks_.consultas - antes, 2);

    Exec("update GER_REVENDA set NAO_USA_CONTABILIDADE = 'S' where EMPRESA = 1 and REVENDA = 1");
    a_->SetRevenda(1);
    EXPECT_TRUE(a_->NaoUsaContabilidade());
    // The database now says the opposite. The session must go on answering true without a query,
    // because an answer read from an existing row is kept.
    Exec("update GER_REVENDA set NAO_USA_CONTABILIDADE = 'N' where EMPRESA = 1 and REVENDA = 1");
    const int depois = hooks_.consultas;
    EXPECT_TRUE(a_->NaoUsaContabilidade());
    EXPECT_EQ(hooks_.consultas, depois);
}

TEST_F(AplicacaoLogin, CnpjRoot) {
    // Surrounding blanks are dropped and the first eight digits returned. A text too short to hold
    // a root gives an empty one, not the digits it has.
    const std::pair<const char*, const char*> casos[] = {
        {"  11222333000181 ", "11222333"}, {"11222333000181", "11222333"}, {"123", ""}, {"", ""}};
    for (const auto& [in, out] : casos) EXPECT_EQ(a_->BuscaCnpjBase(in), out) << in;
}

// --- database version, password, sign-in --------------------------------------

TEST_F(AplicacaoLogin, DatabaseVersionTable) {
    // versaoBanco is written to the database; versaoBD and releaseBD are what the program claims
    // for itself. ok is the expected result of VersaoBDValida.
    struct Caso {
        const char* what;
        const char* versaoBanco;
        const char* versaoBD;
        const char* releaseBD;
        bool automatico;
        bool ok;
        const char* dialogo;  // expected in the dialog log, "" for none
    };
    // A trailing T in the database's version does not count as a difference: 5.19T matches 5.19.
    // An automatic login changes only the dialog, not the verdict: the same mismatch is refused in
    // silence.
    const Caso casos[] = {
        {"same version", "5.19", "5.19", "-1", false, true, ""},
        {"version with T", "5.19T", "5.19", "-1", false, true, ""},
        {"release behind", "5.19", "5.19", "2", false, false, "[Script_Complementar_05030002.exe]"},
        {"release behind, automatic login", "5.19", "5.19", "2", true, false, ""},
        {"other version", "5.18", "5.19", "-1", false, false,
         "[Erro 2003] Versão do banco de dados incorreta. \r\n\r\nClique em OK e aguarde atualização do sistema, caso "
         "não "
         "ocorra, comunique o administrador do sistema.\r\n\r\nVersão executável: [5.19] \r\nVersão banco de dados: "
         "[5.18] "},
        {"other version, automatic login", "5.18", "5.19", "-1", true, false, ""},
    };
    // Filled in so that the end of the loop can show that the federated sign-in settings are
    // loaded by the version check whatever its outcome, a refusal included.
    Exec("update GER_EMPRESA set AUTENTICACAO_FEDERADA = 'S', TENANT_ID = 't1' where EMPRESA = 1");
    for (const auto& c : casos) {
        Exec(std::string("update GER_DBVERSAO set VERSAO = '") + c.versaoBanco + "'");
        // Clears the dialogs of the case before. fs::remove just returns false when there is no
        // file yet.
        fs::remove(home_ / "logdialogo.txt");
        TAplicacao a;
        a.SetBancoDados("INTERBASE");
        a.SetVersaoBD(c.versaoBD);
        a.SetReleaseBD(c.releaseBD);
        // These two settings together make the login of the session an automatic one.
        if (c.automatico) {
            a.SetMenuLoginAutomatico("10");
            a.SetProcessoLoginAutomatico("P");
        }
        EXPECT_EQ(a.VersaoBDValida(), c.ok) << c.what;
        const std::string log = Dialogos();
        // An empty dialogo asks nothing of the log here; the demand for an empty log comes from
        // the automatic cases below.
        if (*c.dialogo) {
            EXPECT_NE(log.find(c.dialogo), std::string::npos) << c.what << "\n" << log;
        }
        if (c.automatico) {
            EXPECT_EQ(log, "") << c.what;  // silent, the updater too
        }
        EXPECT_TRUE(a.UtilizaAutenticacaoFederada()) << c.what;
        EXPECT_EQ(a.Tenand_id(), "t1") << c.what;
    }
}

TEST_F(AplicacaoLogin, InternalTestDatabaseQuestionIsAnsweredNoAtOnce) {
    Exec("insert into GER_EMPRESA_DESENVOLVEDORA (CNPJ_EMPRESA_DESENV) values ('11222333000262')");
    Exec("update GER_DBVERSAO set VERSAO = '5.18'");
    a_->SetVersaoBD("5.19");
    // The question would wait for a person on a desktop. Five seconds is ample for an answer given
    // at once and still catches a call that waits.
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(a_->VersaoBDValida());
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    EXPECT_NE(Dialogos().find("Deseja continuar?  -> &Não"), std::string::npos) << Dialogos();
    // The version row is left as it was.
    auto row = hooks_.ConsultaPrimeiraLinha("select VERSAO from GER_DBVERSAO", {});
    EXPECT_EQ((*row)[0].text, "5.18");

    // Marked by the maker's own tax id setting instead of the table.
    Exec("delete from GER_EMPRESA_DESENVOLVEDORA");
    fs::remove(home_ / "logdialogo.txt");
    // A static setting that the rollback does not undo, hence the reset right after the call,
    // before the check on the log.
    TAplicacao::SetCnpjDesenvolvedora("11222333000181");
    EXPECT_FALSE(a_->VersaoBDValida());
    TAplicacao::SetCnpjDesenvolvedora("");
    EXPECT_NE(Dialogos().find("base de testes internos"), std::string::npos);
}

TEST_F(AplicacaoLogin, PasswordAgeTable) {
    const double hoje = kdt::Date();
    // ultimaTroca is a date as a number of days, 0 for never. resposta is what the call returns
    // and expirada the flag it leaves on the session.
    struct Caso {
        const char* what;
        const char* periodica;
        double ultimaTroca;
        int dias, aviso;
        bool resposta, expirada;
        const char* dialogo;
    };
    // The days left are the last change plus the period, minus today. Changed 27 days ago with a
    // period of 30 leaves 3, within the warning limit of 5; 20 days ago leaves 10, so nothing is
    // said. At 30 days none are left and the password has already expired on that day.
    const Caso casos[] = {
        {"periodic change off", "N", hoje - 100, 30, 5, false, false, ""},
        {"never changed", "S", 0, 30, 5, false, false, ""},
        {"expired", "S", hoje - 30, 30, 5, true, true, "Aviso: Sua Senha expirou.\r\nDeseja alterá-la agora? -> &Não"},
        {"due in 3 days, warned from 5", "S", hoje - 27, 30, 5, true, false,
         "Sua Senha expira em [3] dias.\r\nDeseja alterá-la agora? -> &Não"},
        {"due in 10 days, warned from 5", "S", hoje - 20, 30, 5, false, false, ""},
    };
    for (const auto& c : casos) {
        Exec(std::string("update GER_REVENDA set TROCA_SENHA_PERIODICA = '") + c.periodica +
             "', QTDE_DIAS_TROCA_SENHA = " + std::to_string(c.dias) +
             ", QTDE_DIAS_AVISA_TROCA = " + std::to_string(c.aviso) + " where EMPRESA = 1 and REVENDA = 1");
        fs::remove(home_ / "logdialogo.txt");
        a_->SetDtaUltTrocaSenha(c.ultimaTroca);
        // Both flags start as true, so a case expecting false proves that the call wrote it and
        // did not merely leave a default.
        a_->SetUsuarioSenhaExpirada(true);
        a_->SetUsuarioTrocaSenha(true);
        EXPECT_EQ(a_->VerificaTrocaSenha(), c.resposta) << c.what;
        EXPECT_EQ(a_->UsuarioSenhaExpirada(), c.expirada) << c.what;
        if (c.resposta) {
            EXPECT_FALSE(a_->UsuarioTrocaSenha()) << c.what;  // nobody answered yes
        }
        if (*c.dialogo)
            EXPECT_NE(Dialogos().find(c.dialogo), std::string::npos) << c.what << Dialogos();
        else
            EXPECT_EQ(Dialogos(), "") << c.what;
    }
}

TEST_F(AplicacaoLogin, FederatedSignIn) {
    // The key is shared by the whole process, and it must be in place before the password is
    // enciphered so that the lookup can decipher it with the same one. It lies outside the
    // transaction, so the test sets it back by hand.
    kdt::SetCipherKey("chave de teste");
    Exec("update GER_USUARIO set SENHA = '" + kdt::Cript("segredo") + "' where USUARIO = 1");
    EXPECT_TRUE(a_->BuscaUsuarioAutenticacaoFederada("Gerente@Demo.EXAMPLE"));
    EXPECT_EQ(a_->UsuarioAutenticacaoFederada().Usuario, 1);
    EXPECT_EQ(a_->UsuarioAutenticacaoFederada().Login, "GERENTE");
    // The password is stored enciphered and handed back in clear, ready to be used for the
    // sign-in.
    EXPECT_EQ(a_->UsuarioAutenticacaoFederada().Passwd, "segredo");
    // The address is a bound value, never part of the statement.
    EXPECT_FALSE(a_->BuscaUsuarioAutenticacaoFederada("x' or '1'='1"));
    // A lookup that finds nobody resets the record to user -1 and an empty login, so the user
    // found just before cannot be taken for the answer.
    EXPECT_EQ(a_->UsuarioAutenticacaoFederada().Usuario, -1);
    EXPECT_EQ(a_->UsuarioAutenticacaoFederada().Login, "");
    kdt::SetCipherKey("");

    Exec(
        "update GER_EMPRESA set AUTENTICACAO_FEDERADA = 'S', ESCOPO_AUTH_FEDERADA = 'openid', "
        "URL_CALLBACK_DESKTOP = 'http://d', URL_CALLBACK_WEB = 'http://w', TENANT_ID = 't', APPLICATION_ID = 'app' "
        "where EMPRESA = 1");
    a_->CarregaAutenticacaoFederada();
    EXPECT_TRUE(a_->UtilizaAutenticacaoFederada());
    EXPECT_EQ(a_->scopo(), "openid");
    EXPECT_EQ(a_->Url_Callback_Desktop(), "http://d");
    EXPECT_EQ(a_->Url_Callback_Web(), "http://w");
    EXPECT_EQ(a_->Tenand_id(), "t");
    EXPECT_EQ(a_->Application_id(), "app");

    // The session holds good settings at this point. Loading again with failing queries must not
    // throw and must not leave any of them behind.
    FalhaHooks falha;
    SetAplicacaoHooks(&falha);
    a_->CarregaAutenticacaoFederada();
    EXPECT_FALSE(a_->UtilizaAutenticacaoFederada());
    // The five texts are joined because the result is empty only if each of them is.
    EXPECT_EQ(
        a_->scopo() + a_->Url_Callback_Desktop() + a_->Url_Callback_Web() + a_->Tenand_id() + a_->Application_id(), "");
}

TEST_F(AplicacaoLogin, DatabaseDate) {
    const double d = a_->DataAtualBanco();
    // A whole number means that the date carries no time of day.
    EXPECT_EQ(d, std::floor(d));
    // One day of tolerance, since midnight may pass between the two readings.
    EXPECT_LE(std::fabs(d - kdt::Date()), 1);
    // With the row of this table gone there is no date to return, and the call must throw instead
    // of passing off some default as today.
    Exec("delete from GER_DBVERSAO");
    EXPECT_THROW(a_->DataAtualBanco(), std::runtime_error);
}

// --- updater ---------------------------------------------------------------------

TEST_F(AplicacaoLogin, Updater) {
    const fs::path prog = home_ / "prog";
    const fs::path upd = home_ / "atualiza";
    fs::create_directories(prog);
    fs::create_directories(upd);
    const fs::path exe = prog / "VeskDMS";
    std::ofstream(exe) << "old";
    std::ofstream(upd / "VeskDMS") << "new";
    // The file's time is set relative to the program's, one hour older, so the comparison does not
    // hang on how fast the two files were written.
    fs::last_write_time(upd / "VeskDMS", fs::last_write_time(exe) - std::chrono::hours(1));

    // The folder does not exist. The call is forced, yet it reports the missing folder and answers
    // false.
    EXPECT_FALSE(VerificaNovaVersao((home_ / "nada").string(), exe.string(), "", true, false));
    EXPECT_NE(Dialogos().find("Não foi possível localizar o diretório configurado"), std::string::npos);
    // Not newer and not forced: nothing to do.
    EXPECT_FALSE(VerificaNovaVersao(upd.string(), exe.string(), "", false, false));
    // Forced without the updater beside the program.
    EXPECT_FALSE(VerificaNovaVersao(upd.string(), exe.string(), "", true, false));
    EXPECT_NE(Dialogos().find("[Erro 2099]"), std::string::npos);

    // The updater gets its arguments as a list, not through a shell.
    const fs::path saida = home_ / "args.txt";
    // A script takes the place of the updater and prints each argument on a line of its own, which
    // makes the borders between them visible: "menu; rm -rf x" has to arrive as a single line.
    std::ofstream(prog / "KDTUpd.exe") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << saida.string()
                                       << "'\n";
    // The new file has no execute permission by default, and without it the script could not be
    // started.
    fs::permissions(prog / "KDTUpd.exe", fs::perms::owner_all);
    fs::last_write_time(upd / "VeskDMS", fs::last_write_time(exe) + std::chrono::hours(1));
    // From the first start on, the function answers true at once, so every refusal had to be
    // tested before this call. The file is now one hour newer, so no forcing is needed.
    EXPECT_TRUE(VerificaNovaVersao(upd.string(), exe.string(), "menu; rm -rf x", false, true));
    // The updater runs as a separate process, so its output is awaited, up to 200 times 10 ms,
    // about two seconds. MENUWEB belongs to the last argument, so its presence means that the
    // others were written.
    for (int i = 0; i < 200 && LeArquivo(saida).find("MENUWEB") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(LeArquivo(saida),
              (upd / "VeskDMS").string() + "\n" + exe.string() + "\nEAgenda\nMENUWEB=menu; rm -rf x\n");
    // Once started, every later call answers true at once.
    EXPECT_TRUE(VerificaNovaVersao((home_ / "nada").string(), exe.string(), "", false, false));
}

// --- brand helpers -------------------------------------------------------------------

TEST_F(AplicacaoLogin, BrandTable) {
    // Codes are compared without blanks or case, so " vw " is Volkswagen, and some brands have two
    // spellings, such as NISS and nis. The last three give no brand at all; HYU is among them
    // although IsHyundai accepts it below.
    const std::pair<const char*, TMarca> marcas[] = {
        {" vw ", tmVolkswagen}, {"FIAT", tmFiat},  {"MBB", tmMercedes}, {"GM", tmGM},     {"HYUN", tmHyundai},
        {"NISS", tmNissan},     {"nis", tmNissan}, {"ZUMA", tmZumaro},  {"AUDI", tmAudi}, {"JEEP", tmJeep},
        {"CHRY", tmChrysler},   {"BYD", tmBYD},    {"CHER", tmCHER},    {"CH", tmCH},     {"CAOA", tmCAOA},
        {"CHE", tmCHE},         {"FORD", tmNone},  {"", tmNone},        {"HYU", tmNone}};
    for (const auto& [m, esperado] : marcas) {
        a_->SetMarca(m);
        EXPECT_EQ(a_->Get_Marca(), esperado) << m;
    }
    const std::pair<const char*, TTipoMarca> tipos[] = {{"q", ttmMaquinas}, {" A", ttmAutomoveis}, {"C", ttmCaminhoes},
                                                        {"M", ttmMotos},    {"T", ttmTratores},    {"P", ttmPostos},
                                                        {"X", ttmNone},     {"", ttmNone}};
    for (const auto& [t, esperado] : tipos) {
        a_->SetTipoMarca(t);
        EXPECT_EQ(a_->Get_TipoMarca(), esperado) << t;
        // The form with an argument must agree with the plain one, for an unknown type as well.
        EXPECT_TRUE(a_->Get_TipoMarca(esperado)) << t;
    }
    a_->SetTipoMarca("C");
    a_->SetMarca("VW");
    // The "none" value works as a wildcard in each position: only the criteria actually given have
    // to match, here a VW session with trucks.
    EXPECT_TRUE(a_->Get_Marca(tmNone, ttmNone));
    EXPECT_TRUE(a_->Get_Marca(tmVolkswagen, ttmNone));
    EXPECT_TRUE(a_->Get_Marca(tmVolkswagen, ttmCaminhoes));
    EXPECT_FALSE(a_->Get_Marca(tmVolkswagen, ttmAutomoveis));
    EXPECT_FALSE(a_->Get_Marca(tmAudi, ttmNone));
    EXPECT_TRUE(a_->Get_Marca(tmNone, ttmCaminhoes));

    // A wider list than Get_Marca knows, also without regard to case. It holds whole codes, not
    // prefixes, which is why HYUNDAI is refused afterwards.
    for (const char* m : {"HYU", "hyun", "Hyd", "HMB"}) {
        a_->SetMarca(m);
        EXPECT_TRUE(a_->IsHyundai()) << m;
    }
    a_->SetMarca("HYUNDAI");
    EXPECT_FALSE(a_->IsHyundai());

    struct Agco {
        const char* marca;
        TTipoTabela tabela;
        const char* nome;
    };
    // The brand chooses the table prefix, with FEND apart from the others tried here: VALT shares
    // the MAS table. The parameter table is the same for any brand in the list, even VW.
    const Agco agco[] = {{"FEND", tttTabelaDIn, "FEN_D_IN"},
                         {"MASS", tttTabelaDIn, "MAS_D_IN"},
                         {"FEND", tttTabelaXML, "FEN_XML"},
                         {"VALT", tttTabelaXML, "MAS_XML"},
                         {"FEND", tttTabelaParametro, "AGC_PARAMETRO"},
                         {"VW", tttTabelaParametro, "AGC_PARAMETRO"}};
    for (const auto& c : agco) {
        a_->SetMarca(c.marca);
        EXPECT_EQ(a_->TabelaAGCO(c.tabela), c.nome) << c.marca;
    }
}

// --- VW series reviews -------------------------------------------------------------------

TEST_F(AplicacaoLogin, SeriesReviewPeriodsTable) {
    // Both chassis must count from this date. CH1 also has an older sale date, which must lose to
    // the first sale; CH2 has only the sale date, which then serves as the start.
    const double base = kdt::EncodeDate(2022, 1, 10);
    Exec("insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, DTA_VENDA, DTA_PRIMEIRA_VENDA) values (1, 'CH1', " +
         kdt::DataPSql(kdt::EncodeDate(2019, 5, 5), "INTERBASE") + ", " + kdt::DataPSql(base, "INTERBASE") + ")");
    Exec("insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, DTA_VENDA) values (1, 'CH2', " +
         kdt::DataPSql(base, "INTERBASE") + ")");
    // Adds whole months to 10/01/2022, then days. For 16 months and -1 day: year 2022 + 1, month 1
    // + 4, giving 10/05/2023 and then 09/05/2023. Day 10 exists in every month, so no date needs
    // adjusting.
    auto mais = [&](int meses, int dias) {
        int y = 2022 + (meses) / 12, m = 1 + meses % 12;
        return kdt::EncodeDate(y, m, 10) + dias;
    };
    struct Caso {
        int revisao, meses, dias;
        bool valido;
    };
    // The first review is accepted from month 0 up to the day before month 16, the second from 16
    // to the day before 31, the third from 31 to the day before 46. Each border is tried on both
    // sides. Review numbers 0 and 4 have no period and are refused for any date.
    const Caso casos[] = {
        {1, 0, 0, true},   {1, 15, 0, true},   {1, 16, -1, true}, {1, 16, 0, false},
        {2, 15, 0, false}, {2, 16, -1, false}, {2, 16, 0, true},  {2, 30, 0, true},
        {2, 31, -1, true}, {2, 31, 0, false},  {3, 30, 0, false}, {3, 31, 0, true},
        {3, 45, 0, true},  {3, 46, 0, false},  {4, 20, 0, false}, {0, 5, 0, false},
    };
    for (const char* chassi : {"CH1", "CH2"})
        for (const auto& c : casos)
            EXPECT_EQ(a_->PeriodoValidoRevisaoSerieVW(chassi, c.revisao, mais(c.meses, c.dias)), c.valido)
                << chassi << " review " << c.revisao << " at " << c.meses << " months " << c.dias << " days";
    // Without a request date the processing date counts.
    a_->SetDataProcessamento(mais(20, 0));
    // The 0 stands for no request date. The processing date is 20 months after the sale,
    // 10/09/2023, which falls in the second period and not in the first.
    EXPECT_TRUE(a_->PeriodoValidoRevisaoSerieVW("CH1", 2, 0));
    EXPECT_FALSE(a_->PeriodoValidoRevisaoSerieVW("CH1", 1, 0));

    // The text prints limits at 15, 30 and 45 months, so its dates are not the borders of the
    // table above: it shows 10/04/2023 as the end of the first period.
    EXPECT_EQ(a_->RetornaMsgPeriodoInvalidoRevisaoSerieVW("CH1", 1),
              "Data da 1º revisão não está dentro do período valido de 10/01/2022 a 10/04/2023");
    EXPECT_EQ(a_->RetornaMsgPeriodoInvalidoRevisaoSerieVW("CH2", 2),
              "Data da 2º revisão não está dentro do período valido de 10/04/2023 a 10/07/2024");
    EXPECT_EQ(a_->RetornaMsgPeriodoInvalidoRevisaoSerieVW("CH1", 3),
              "Data da 3º revisão não está dentro do período valido de 10/07/2024 a 10/10/2025");
    // A review without a period gives an empty text, not an error.
    EXPECT_EQ(a_->RetornaMsgPeriodoInvalidoRevisaoSerieVW("CH1", 4), "");
}

TEST_F(AplicacaoLogin, SeriesReviewVehicle) {
    Exec(
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, ANO_MODELO, EDICAO, PROG_REVISAO_SERIE) values "
        "(1, 'SIM', 'GOL', 2022, 'E1', 'S')");
    // The vehicle's own mark is 'N', so it can qualify only through its edition, which is marked
    // 'S' further down.
    Exec(
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, ANO_MODELO, EDICAO, PROG_REVISAO_SERIE) values "
        "(1, 'EDICAO', 'POLO', 2023, 'E2', 'N')");
    // Same model and edition as the vehicle above but another model year, and that year's edition
    // is marked 'N'. The year must therefore be part of the match.
    Exec(
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, ANO_MODELO, EDICAO, PROG_REVISAO_SERIE) values "
        "(1, 'NAO', 'POLO', 2022, 'E2', 'N')");
    Exec(
        "insert into VEI_MODELO_EDICAO (EMPRESA, MODELO, ANO_MODELO, EDICAO, PROG_REVISAO_SERIE) values "
        "(1, 'POLO', 2023, 'E2', 'S')");
    Exec(
        "insert into VEI_MODELO_EDICAO (EMPRESA, MODELO, ANO_MODELO, EDICAO, PROG_REVISAO_SERIE) values "
        "(1, 'POLO', 2022, 'E2', 'N')");
    // Project P417 not registered: never valid.
    EXPECT_FALSE(a_->VeiculoValidaRevisaoSerieVW("SIM"));

    Exec(
        "insert into GER_PROJETOS (PROJETO, DESCRICAO, ATIVO, TIPO, SITUACAO) values ('P417', 'Revisão seriada', 'S', "
        "'P', 'L')");
    TAplicacao a;  // a new session refreshes the switches
    a.SetEmpresa(1);
    a.SetRevenda(1);
    // The last entry is just a chassis that no vehicle has: the quote in it must be taken as part
    // of the value.
    const std::pair<const char*, bool> casos[] = {
        {"SIM", true}, {"EDICAO", true}, {"NAO", false}, {"' or 1=1 --", false}};
    for (const auto& [chassi, valido] : casos) EXPECT_EQ(a.VeiculoValidaRevisaoSerieVW(chassi), valido) << chassi;
}

TEST_F(AplicacaoLogin, ReviewRequestRangeTable) {
    // Requests 1 to 6 of contact 50, in this order. The components line appears twice, once right
    // after a review and once after a wash.
    const char* descricoes[] = {"PRIMEIRA REVISAO",       "SEGUNDA REVISAO", "TERCEIRA REVISAO",
                                "COMPONENTES DA REVISAO", "LAVAGEM",         "COMPONENTES DA REVISAO"};
    for (int i = 0; i < 6; ++i)
        Exec(
            "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, DES_SOLICITACAO) values (1, 1, 50, " +
            std::to_string(i + 1) + ", '" + descricoes[i] + "')");
    Exec(
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, DES_SOLICITACAO) values (1, 1, 51, 1, "
        "'COMPONENTES DA REVISAO')");
    struct Caso {
        int contato, solicitacao, faixa;
    };
    // A review request gives its own number. A components request takes the number of the review
    // right before it, so request 4 gives 3. Request 6 follows the wash and gives 0, as does the
    // components line that opens contact 51. Unknown requests and contacts give 0 too.
    const Caso casos[] = {{50, 1, 1}, {50, 2, 2}, {50, 3, 3}, {50, 4, 3}, {50, 5, 0},
                          {50, 6, 0}, {50, 9, 0}, {51, 1, 0}, {52, 1, 0}};
    for (const auto& c : casos)
        EXPECT_EQ(a_->RetornaFaixaSolicitacaoRevisaoVW(c.contato, c.solicitacao), c.faixa)
            << c.contato << "/" << c.solicitacao;
}

// --- dialogs and the web exchange -------------------------------------------------------

TEST_F(AplicacaoLogin, DialogAnswersAtOnceWithItsCancelOrDefault) {
    // botoes is a set of button flags joined with "or"; linha is the log line, with the kind of
    // dialog, the text and the button that was taken as the answer.
    struct Caso {
        TMsgDlgType tipo;
        unsigned botoes;
        int resposta;
        const char* linha;
    };
    // Cancel wins wherever it is offered, then No or Abort. A dialog with a single button gets
    // that button, even when it is Yes.
    const Caso casos[] = {
        {mtConfirmation, mbYes | mbNo, mrNo, "Confirmação: texto -> &Não"},
        {mtConfirmation, mbYes | mbNo | mbCancel, mrCancel, "Confirmação: texto -> &Cancelar"},
        {mtInformation, mbOK, mrOk, "Informação: texto -> OK"},
        {mtWarning, mbOK | mbCancel, mrCancel, "Aviso: texto -> &Cancelar"},
        {mtError, mbAbort | mbRetry | mbIgnore, mrAbort, "Erro: texto -> &Abortar"},
        {mtError, mbYes, mrYes, "Erro: texto -> &Sim"},
    };
    for (const auto& c : casos) {
        fs::remove(home_ / "logdialogo.txt");
        EXPECT_EQ(MostraMensagemDialogo("texto", c.tipo, c.botoes), c.resposta) << c.linha;
        EXPECT_NE(Dialogos().find(c.linha), std::string::npos) << Dialogos();
    }
}

TEST_F(AplicacaoLogin, WebAnswerIsReadAndTheWaitIsBounded) {
    TMensagemWebPergunta pergunta(3000, ttPergunta);
    EXPECT_GE(pergunta.id, 0);
    EXPECT_LT(pergunta.id, 99999);
    // The limit is given in milliseconds and published to the web client in seconds: 3000 becomes
    // 3.
    EXPECT_EQ(pergunta.tempoEmSegundo, 3);

    auto resposta = std::make_shared<TMensagemWebConfirmacao>();
    // The id ties an answer to its question. The answer is in place before the wait begins, so
    // Resposta finds it without a second thread.
    resposta->id = pergunta.id;
    resposta->Tipo = 0;
    resposta->Resposta = 6;
    a_->SetMensagemWebConfirmacao(resposta);
    EXPECT_EQ(pergunta.Resposta(*a_), 6);
    // An ordinary answer is removed from the session once read, so the next question cannot pick
    // it up. The test's own shared pointer keeps the object alive for the cases below.
    EXPECT_EQ(a_->MensagemWebConfirmacao(), nullptr);

    // A record selection's answer stays for the caller to read.
    TMensagemWebPergunta selecao(3000, ttSelecionaRegistro);
    resposta->id = selecao.id;
    resposta->Tipo = 5;
    a_->SetMensagemWebConfirmacao(resposta);
    EXPECT_EQ(selecao.Resposta(*a_), 6);
    EXPECT_EQ(a_->MensagemWebConfirmacao(), resposta);

    // An answer to another question does not count; the wait ends at the limit.
    TMensagemWebPergunta outra(3000, ttPergunta);
    resposta->id = outra.id + 1;
    const auto inicio = std::chrono::steady_clock::now();
    // The result is 1 when the limit passes without a matching answer.
    EXPECT_EQ(outra.Resposta(*a_), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));

    // One check per second of the limit: 3 waits of the step.
    TAplicacao::SetPassoEsperaWeb(100);
    TMensagemWebPergunta lenta(3000, ttPergunta);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lenta.Resposta(*a_), 1);
    const auto gasto = std::chrono::steady_clock::now() - t0;
    // Three waits of 100 ms make about 300 ms. The lower bound proves that the step is respected,
    // and the upper one leaves room for a slow machine while staying well under the 3 seconds of a
    // step of 1000.
    EXPECT_GE(gasto, std::chrono::milliseconds(200));
    EXPECT_LT(gasto, std::chrono::milliseconds(1500));
}

TEST_F(AplicacaoLogin, RecordSelectionWithoutAnswerEndsAtItsLimit) {
    TPropriedadesSelResgistro dados;
    dados.Json = R"({"tabela":"FAT_CLIENTE"})";
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(a_->ExecutaSelRegistro(dados), "");
    // The limit of a selection is 900 seconds, so with a step of 1 ms the wait takes around one
    // second.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
    // Neither the question nor an answer may stay on the session after the limit, or a later
    // exchange could find them.
    EXPECT_EQ(a_->MensagemPergunta(), nullptr);
    EXPECT_EQ(a_->MensagemWebConfirmacao(), nullptr);
    // The question as the web client receives it. The caller's JSON text arrives as a nested
    // object under dadosSelRegistro, not as a quoted string.
    const auto json = nlohmann::json::parse(a_->RetornoCallback());
    EXPECT_EQ(json["tipo"], 5);
    EXPECT_EQ(json["tempoEmSegundo"], 900);
    EXPECT_EQ(json["dadosSelRegistro"]["tabela"], "FAT_CLIENTE");
    EXPECT_TRUE(json.contains("id"));

    // The callback wait is bounded to 30 steps as well.
    const auto t0 = std::chrono::steady_clock::now();
    a_->VerificaCallBack();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(AplicacaoLogin, ExchangeObjectsAsJson) {
    TMensagemWebConfirmacao c;
    c.id = 12;
    c.Tipo = 5;
    c.Resposta = 1;
    c.Observacao = "ação";
    c.ResultadoSelRegistro.selecionados = "1,2";
    c.ResultadoSelRegistro.retorno = true;
    // Parsing the text back checks the exact names the web client reads, capitals included, and
    // that accented letters survive.
    const auto j = nlohmann::json::parse(c.ToJson());
    EXPECT_EQ(j["Tipo"], 5);
    EXPECT_EQ(j["Observacao"], "ação");
    EXPECT_EQ(j["ResultadoSelRegistro"]["selecionados"], "1,2");
    EXPECT_EQ(j["ResultadoSelRegistro"]["retorno"], true);
    // An object without fields must still give a valid "{}".
    EXPECT_EQ(nlohmann::json::parse(TUtils{}.ToJson()), nlohmann::json::object());
    EXPECT_EQ(TUtils::IfThen(true, "a", "b"), "a");
    EXPECT_EQ(TUtils::IfThen(false, "a", "b"), "b");
}

// --- process helpers -----------------------------------------------------------------------

TEST_F(AplicacaoLogin, ProcessHelpers) {
    a_->AtualizaMemoriaUsada(false);
    const std::string m = a_->StrMensagem();
    for (const char* linha :
         {"Current memory load: ", "\nTotal physical memory: ", "\nTotal available physical memory: ",
          "\nTotal paging file size: ", "\nTotal available paging file memory: ", "\nTotal virtual memory: ",
          "\nTotal available virtual memory: "})
        EXPECT_NE(m.find(linha), std::string::npos) << linha;
    EXPECT_NE(m.find("."), std::string::npos);  // thousands separators
    EXPECT_GE(a_->PctMemoriaUsada(), 0);
    EXPECT_LE(a_->PctMemoriaUsada(), 100);
    // The default name points into the program's folder, not the home folder; a name set by the
    // caller must survive the next update.
    EXPECT_EQ(a_->NomeArquivoLog(), kdt::ExecutableFolder() + "/logmemo.txt");
    a_->SetNomeArquivoLog("x.txt");
    a_->AtualizaMemoriaUsada(true);
    EXPECT_EQ(a_->NomeArquivoLog(), "x.txt");

    a_->LogPrint("falhou");
    const std::string log = LeArquivo(home_ / "logprint.txt");
    EXPECT_NE(log.find(": falhou\n"), std::string::npos);
    // The date and time have a fixed width, so the pattern is as long as the real stamp. Equal
    // sizes prove that the file holds this one line and nothing else.
    EXPECT_EQ(log.size(), std::string("dd/mm/yyyy hh:nn:ss: falhou\n").size());

    a_->SetDirArquivosWeb((home_ / "web").string() + "/");
    a_->SetEmpresa(1);
    a_->SetRevenda(2);
    // The returned path is relative and uses backslashes, with the folder named company.branch.
    // The folder itself is created under the web folder with this system's separators.
    EXPECT_EQ(a_->VerificaDiretorioWeb(), "DocumentosWeb\\1.2\\");
    EXPECT_TRUE(fs::is_directory(home_ / "web" / "DocumentosWeb" / "1.2"));
}

}  // namespace
}  // namespace dms
