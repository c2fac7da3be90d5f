// The CRM module as a desktop client drives it over loopback TCP, on a fresh
// embedded demo database: its providers, contact creation with its alerts and
// telephones, the portfolio check, replacement-period scheduling, measures
// and closing through the CRM object with the VW leads service played by a
// local HTTP server, and the rescue of a user's contacts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"
#include "kdt/dates.h"
#include "servidor_leads.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

// These names go as the first argument of Client::Call and GetRecords to pick the server module,
// so they must match the server's spelling exactly. The rescue-user test also looks for
// "TdmCACServer" inside an error text.
constexpr const char* kCAC = "TdmCACServer";
constexpr const char* kGeral = "TdmGeralServer";
constexpr const char* kConexao = "TdmConexaoServer";
constexpr const char* kAplicacao = "TAplicacaoServer";
// A list holding one pair whose first element is a string becomes a JSON object in nlohmann, here
// {"$callback":"cbPfMensagem"}. It stands in the argument position of the callback, and the
// function that answers is handed to Call separately, in ComMensagens.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// One instance serves the whole suite: SetUpTestSuite creates it, TearDownTestSuite deletes it,
// and SetUp resets its recorded requests and reply between tests. It is null outside that span.
ServidorLeads* gLeads = nullptr;

// The customer's database carries the foreign key of contacts to their
// department under the name the error messages look for.
void PreparaBanco(const std::string& database) {
    // Runs while the suite is being prepared, before any client session exists, so it works on the
    // database by name and not through Dml. The test with department 999 depends on this key to
    // have its contact refused with the department named in the message.
    dms::testing::ModuleSuite::RunStatements(
        database, {"alter table CAC_CONTATO add constraint GERDEPTO foreign key (EMPRESA, REVENDA, DEPARTAMENTO) "
                   "references GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO)"});
}

// The suite shares one server, one database and one leads service, while each test gets its own
// client session. Rows and parameters written by a test stay for the next ones: customer 8203, for
// example, is inserted by the contact-date test and used by later ones. A test that switches a
// parameter on therefore switches it back at its end, and new customer or contact numbers must not
// collide with those of other tests.
class ContatosTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        // The leads service comes first because its port is known only once it exists and goes
        // into DMS_VW_LEADS_URL. The three variables are set before ModuleSuite::SetUpTestSuite so
        // that whatever it starts finds them in its environment; the final 1 of setenv replaces a
        // value inherited from the shell.
        gLeads = new ServidorLeads();
        ::setenv("DMS_VW_LEADS_URL", ("http://127.0.0.1:" + std::to_string(gLeads->Porta()) + "/leads").c_str(), 1);
        ::setenv("DMS_VW_LEADS_CONNECT_TIMEOUT_MS", "500", 1);
        ::setenv("DMS_VW_LEADS_TIMEOUT_MS", "2000", 1);
        ModuleSuite::SetUpTestSuite(PreparaBanco);
    }
    static void TearDownTestSuite() {
        // The reverse of the setup order: the module suite ends before the leads service is
        // deleted, so no lead update can be under way towards a service that is gone.
        ModuleSuite::TearDownTestSuite();
        delete gLeads;
        gLeads = nullptr;
    }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        c = Sessao();
        // Without these two calls a test would inherit the requests and the reply of the one
        // before it. The test of refused measures, for instance, ends with the service still set
        // to answer 503, which would make the next measure with the integration on fail.
        gLeads->Limpa();
        gLeads->Responde(200, R"({"Codigo":"0","Descricao":""})");
    }
    // Drops the session after each test, so that none is still held when TearDownTestSuite ends
    // the module suite.
    void TearDown() override { c.reset(); }

    // A session of user 1 in branch 1.1 with the general and CRM modules.
    static std::unique_ptr<Client> Sessao() {
        // Static and independent of the member c, so that the concurrency test can open one more
        // session in each of its threads.
        auto s = Session({{kGeral, Json::array({""})}, {kCAC}});
        s->Call(kAplicacao, "SetEmpresa", {1});
        s->Call(kAplicacao, "SetRevenda", {1});
        s->Call(kAplicacao, "SetUsuario", {1});
        // The user and branch names set here come back literally in the message that the portfolio
        // test expects ("1 - Gerente de Peças", "1.1 - Revenda Demo"), so changing them breaks
        // that text.
        s->Call(kAplicacao, "SetNomeUsuario", {"Gerente de Peças"});
        s->Call(kAplicacao, "SetRazaoSocial", {"Revenda Demo"});
        // The processing date starts as today in the dd/mm/yyyy form. The contact-date test sets
        // another one to tell it apart from the clock's date.
        s->Call(kAplicacao, "SetDataProcessamento", {kdt::FormatDateTime("dd/mm/yyyy", kdt::Date())});
        s->Call(kAplicacao, "SetMarca", {"GM"});
        return s;
    }

    // ASSERT_TRUE in a helper returns from the helper only, so a failed statement marks the test
    // as failed but the test goes on with its next line. The statement text is added to the
    // failure message. It runs through the session c, so it can be called only after SetUp.
    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }

public:
    // Public access to Dml for ContatoAberto, which is a free function and cannot reach the
    // protected members of the fixture.
    void Preparo(const std::string& sql) { Dml(sql); }

protected:
    // Gives the value as plain text whatever its JSON type: a string comes without its quotes,
    // while a number or null is written as JSON, so a database null reads as "null".
    std::string Texto(const std::string& sql) {
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // For counts only: std::stoi throws when the text does not start with a number, as with the
    // "null" that Texto gives for a null value.
    int Conta(const std::string& sql) { return std::stoi(Texto(sql)); }

    // A call that records the texts sent through the callback and answers each.
    Json ComMensagens(const std::string& metodo, Json params, std::vector<std::string>& mensagens,
                      Json resposta = true) {
        // The lambda holds references to mensagens and resposta, which is sound because Call
        // returns with the result after the callbacks have been answered. Messages are added to
        // the vector and never cleared here, so a caller that reuses it still sees the earlier
        // ones. The same answer is given to each message of the call.
        return c
            ->Call(kCAC, metodo, std::move(params),
                   [&](const std::string&, const Json& v) {
                       mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
                       return resposta;
                   })
            .result;
    }

    // NovoContato with the usual arguments of a vehicle-sales contact.
    Json Novo(std::int64_t cliente, const std::string& origem, std::vector<std::string>& msgs, int departamento = 35,
              const std::string& data = "", const std::string& descricao = "Cliente quer trocar o carro") {
        // An empty data means now. The server refuses a contact with an empty date, so a test that
        // wants to send one has to bypass this helper and call ComMensagens itself.
        const std::string quando = data.empty() ? kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()) : data;
        // The 21 arguments go by position: description second, origin fourth, department fifth,
        // the user the contact is forwarded to (41) ninth, customer tenth, callback sixteenth and
        // contact date seventeenth. Inserting or removing a value shifts the meaning of those
        // after it.
        return ComMensagens("NovoContato", {"A", descricao, "A", origem, departamento, 1,      1,  1,  41, cliente, 1,
                                            1,   1,         1,   0,      kCallback,    quando, "", "", 0,  0},
                            msgs);
    }

    std::unique_ptr<Client> c;
};

// --- providers -------------------------------------------------------------------

TEST_F(ContatosTest, JoinedChoiceLookupMarksItsKeysAndNeverWritesTheDescription) {
    // UPDATE OR INSERT with MATCHING overwrites a row that has the same key, so the setup works
    // whether or not the demo data or an earlier test already holds it. The tests below use the
    // same form for that reason.
    Dml("update or insert into CAC_ESCOLHA (EMPRESA, ESCOLHA, DES_ESCOLHA) values (1, 3, 'Sim') matching (EMPRESA, "
        "ESCOLHA)");
    Dml("update or insert into CAC_QUE_ESCOLHA (EMPRESA, QUESTAO, ESCOLHA, ORDEM_ESCOLHA) values (1, 7, 3, 1) "
        "matching (EMPRESA, QUESTAO, ESCOLHA)");
    const auto p = c->GetRecords(kCAC, "dspQueEscolhaCon", {{"Empresa", 1}, {"Questao", 7}});
    ASSERT_EQ(p.rows.size(), 1u);
    std::map<std::string, std::vector<std::string>> flags;
    for (const auto& f : p.fields) flags[f.name] = f.flags;
    // The comparison covers the order of the flags as well as their presence. The three key
    // columns are written and also used to find the row; ORDEM_ESCOLHA is written but does not
    // identify the row.
    const std::vector<std::string> chave{"update", "where", "key"};
    EXPECT_EQ(flags["EMPRESA"], chave);
    EXPECT_EQ(flags["QUESTAO"], chave);
    EXPECT_EQ(flags["ESCOLHA"], chave);
    EXPECT_EQ(flags["ORDEM_ESCOLHA"], std::vector<std::string>{"update"});
    // DES_ESCOLHA comes from the joined table CAC_ESCOLHA, so it must carry no flag: with "update"
    // on it, saving a row of CAC_QUE_ESCOLHA would try to write a column that belongs to the other
    // table.
    EXPECT_TRUE(flags["DES_ESCOLHA"].empty());
}

TEST_F(ContatosTest, AClientStatementLackingAKeyOfItsHandlerFailsToOpen) {
    // The statement is the client's own, sent as the fourth argument. It supplies SELECAO and
    // CAMPO_FILTRO but not PASTA_SELECAO, and opening it has to fail at once and not when a row is
    // later saved.
    EXPECT_THROW(c->GetRecords(kCAC, "dspFiltroSelecao", Json::object(),
                               "select EMPRESA, REVENDA, SELECAO, CAMPO_FILTRO from CAC_CONTATO "
                               "cross join (select 1 as SELECAO, 2 as CAMPO_FILTRO from RDB$DATABASE)"),
                 ServerError);
    // The same provider with PASTA_SELECAO added as a constant column opens, which shows that the
    // missing column was the cause of the failure above. The columns may be computed; it is their
    // names that count.
    const auto p = c->GetRecords(kCAC, "dspFiltroSelecao", Json::object(),
                                 "select EMPRESA, REVENDA, 1 as PASTA_SELECAO, 1 as SELECAO, 2 as CAMPO_FILTRO "
                                 "from CAC_PARAMETRO");
    EXPECT_FALSE(p.rows.empty());
}

TEST_F(ContatosTest, RegistryProvidersReadTheirTableWithBoundParameters) {
    // The two rows are the replacement periods that the demo database holds for branch 1.1. The
    // period lookup test further down gets its period numbers 1 and 2 for the same branch.
    const auto p = c->GetRecords(kCAC, "dspPeriodoTroca", {{"empresa", 1}, {"revenda", 1}});
    EXPECT_EQ(p.rows.size(), 2u);
    // A value with an apostrophe is a value, not statement text.
    const auto q = c->GetRecords(kCAC, "dspBolsaVeiculo", {{"Empresa", 1}, {"Placa", "X' or 1=1"}});
    EXPECT_TRUE(q.rows.empty());
}

// --- the rescue user through the general module -----------------------------------------

TEST_F(ContatosTest, TheGeneralModuleAsksTheSessionsCrmModuleForTheRescueUser) {
    // User 41 has user 1 as rescue user, and the general module has to give that answer by way of
    // the CRM module of the same session. The rescue test at the end relies on the same pair when
    // it hands contacts from 41 to 1.
    EXPECT_EQ(c->Call(kGeral, "BuscaUsuarioResgate", {1, 1, 41}).result, 1);
    EXPECT_EQ(c->Call(kCAC, "BuscaUsuarioResgate", {1, 1, 0}).result, 0);
    // A session with the general module alone. FAIL is reached only when the call returns
    // normally; the expected path is the exception, whose text must name the module that the
    // session lacks.
    auto semCrm = Session({{kGeral, Json::array({""})}});
    try {
        semCrm->Call(kGeral, "BuscaUsuarioResgate", {1, 1, 41});
        FAIL() << "answered without a CRM module";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("TdmCACServer"), std::string::npos) << e.what();
    }
}

// --- contact creation ----------------------------------------------------------------

TEST_F(ContatosTest, NewContactWarnsAboutSpecialAndVipCustomersAndSpreadsTheTelephones) {
    // Customer 8201 meets both warning conditions: TIPOCLI '1' makes him a special customer of
    // class 1, and CLIENTE_VIP 'S' with USU_INDICOU_VIP 3 makes user 3 the one to tell about a VIP
    // visit. Two of his telephones have nine digits, which the insert of a contact treats
    // differently from the eight-digit fax.
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, TIPOCLI, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, "
        "DDD_FAX, FAX, CLIENTE_VIP, USU_INDICOU_VIP) values (8201, 'Olga Ouro', '1', 19, 123456789, 11, 987654321, "
        "19, 33334444, 'S', 3) matching (CLIENTE)");
    // The list of users to warn for class 1 customers. It has a space after the comma and a user
    // 999 who does not exist, so the test covers both the trimming and the skipping of unknown
    // users.
    Dml("update CAC_PARAMETRO set MAIL_USU_C1 = '2, 999' where EMPRESA = 1 and REVENDA = 1");
    // An older open contact of the customer in the other branch gets the numbers too.
    Dml("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, TELEFONE_1) values (1, 2, 990001, "
        "'A', 8201, '5550000')");
    // The same customer and branch as 990001 but closed, to show that the telephones are spread to
    // open contacts only.
    Dml("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, TELEFONE_1) values (1, 2, 990002, "
        "'F', 8201, '5550000')");
    // The test counts the messages exactly, so those left by earlier tests must go first.
    Dml("delete from GER_MENSAGEM");

    std::vector<std::string> msgs;
    const int numero = Novo(8201, "V", msgs, 35, "", "Cliente d'Ávila quer 'trocar'").get<int>();
    ASSERT_GT(numero, 0);
    // The warnings about special and VIP customers are stored in GER_MENSAGEM for other users; the
    // client that opens the contact is not asked or told anything through the callback.
    EXPECT_TRUE(msgs.empty());
    const std::string chave = " where EMPRESA = 1 and REVENDA = 1 and CONTATO = " + std::to_string(numero);
    // Apostrophes are removed from the description and not doubled: "d'Ávila" is stored as
    // "dÁvila" and "'trocar'" as "trocar".
    EXPECT_EQ(Texto("select DES_CONTATO from CAC_CONTATO" + chave), "Cliente dÁvila quer trocar");
    EXPECT_EQ(Texto("select USUARIO_ENCAMINHADO_ORIGINAL || '/' || USUARIO_ENCAMINHADO from CAC_CONTATO" + chave),
              "41/41");
    // Zeros and empty texts among the arguments end up as null in these columns, as do the
    // pre-sale and campaign when the session has none set. MELHOR_TELEFONE is 1 because the
    // customer has a first telephone; the contact-date test shows it null for a customer without
    // one.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO" + chave +
                    " and PRE_VENDA is null and CAMPANHA is null and CONTATO_ORIGEM is null and "
                    "STATUS_LEADS is null and MELHOR_TELEFONE = 1"),
              1);
    // Nine-digit numbers are left out at insert and written by the propagation.
    for (const std::string& k : {chave, std::string(" where EMPRESA = 1 and REVENDA = 2 and CONTATO = 990001")})
        EXPECT_EQ(Texto("select DDD_1 || '-' || TELEFONE_1 || '/' || DDD_2 || '-' || TELEFONE_2 || '/' || DDD_3 || "
                        "'-' || TELEFONE_3 from CAC_CONTATO" +
                        k),
                  "19-123456789/11-987654321/19-33334444");
    // The closed contact keeps the number it was inserted with.
    EXPECT_EQ(Texto("select TELEFONE_1 from CAC_CONTATO where CONTATO = 990002"), "5550000");

    // The special-customer message reaches the existing user of the list only;
    // the VIP message goes to the user who made the customer a VIP.
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM"), 2);
    EXPECT_EQ(Texto("select MENSAGEM from GER_MENSAGEM where USUARIO_DESTINO = 2 and USUARIO_ORIGEM = 0 and "
                    "ASSUNTO = 'VISITA DE CLIENTE ESPECIAL' and SITUACAO = 'N'"),
              "Foi aberto um contato para o cliente Ouro [Olga Ouro] no departamento de VENDAS DE VEÍCULOS");
    EXPECT_EQ(Texto("select MENSAGEM from GER_MENSAGEM where USUARIO_DESTINO = 3 and ASSUNTO = 'VISITA DE CLIENTE "
                    "VIP'"),
              "Foi aberto um contato para o cliente VIP [Olga Ouro] no departamento de VENDAS DE VEÍCULOS");
    // The VIP message is stamped exactly five seconds after the special one. The join pairs the
    // message to user 3 with the one to user 2 so that the difference is taken between the stored
    // times and does not depend on the clock of the test.
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM V join GER_MENSAGEM E on E.USUARIO_DESTINO = 2 where "
                    "V.USUARIO_DESTINO = 3 and datediff(second from E.DTA_MENSAGEM to V.DTA_MENSAGEM) = 5"),
              1);
}

TEST_F(ContatosTest, ComplaintWarningsFollowOriginAndValidity) {
    // Special, VIP and complaining customer in one, so that the origin and the parameters alone
    // decide which of the warnings go out in each case below.
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, TIPOCLI, CLIENTE_VIP, USU_INDICOU_VIP) values (8202, "
        "'Rui Reclamante', '1', 'S', 3) matching (CLIENTE)");
    // The complaint is recognised through a contact type; type 77 gets the description RECLAMAÇÃO,
    // and the old contact inserted next uses it.
    Dml("update or insert into CAC_TIPO_CONTATO (EMPRESA, TIPO_CONTATO, DES_TIPO_CONTATO) values (1, 77, "
        "'RECLAMAÇÃO') matching (EMPRESA, TIPO_CONTATO)");
    // A complaint two years old.
    Dml("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, TIPO_CONTATO, DTA_CONTATO) values "
        "(1, 1, 990101, 'F', 8202, 77, dateadd(-24 month to current_timestamp))");
    struct Caso {
        std::string origem;
        // The value of VALIDADE_RECLAMACAO_CLIENTE. With 0 the age of a complaint does not matter;
        // with 12 the complaint made 24 months ago no longer counts.
        int validade;
        // The warning goes to each user of USU_ALERTA_CLIENTE_RECLAMACAO, which is '1,2' in the
        // loop, hence 2 messages or none.
        int reclamacao;  // complaint messages expected
        // At most 1 here: MAIL_USU_C1 is set to null, so no special-customer message has a
        // receiver and just the VIP message to user 3 remains.
        int especiais;   // special and VIP messages expected
    };
    const std::vector<Caso> casos{
        {"P", 0, 2, 0},   // parts: complaint warning, never special or VIP
        {"P", 12, 0, 0},  // the complaint is older than the validity
        {"O", 0, 2, 1},   // workshop: complaint and VIP (class 1 list empty)
        {"T", 0, 0, 0},   // telephone: no alert at all
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.origem + " validade " + std::to_string(caso.validade));
        // Clears the messages of the previous case, since each case expects exact counts.
        Dml("delete from GER_MENSAGEM");
        Dml("update CAC_PARAMETRO set MAIL_USU_C1 = null, ALERTA_CLIENTE_RECLAMACAO = 'S', "
            "USU_ALERTA_CLIENTE_RECLAMACAO = '1,2', VALIDADE_RECLAMACAO_CLIENTE = " +
            std::to_string(caso.validade) + " where EMPRESA = 1 and REVENDA = 1");
        std::vector<std::string> msgs;
        ASSERT_GT(Novo(8202, caso.origem, msgs, 35).get<int>(), 0);
        EXPECT_EQ(
            Conta("select count(*) from GER_MENSAGEM where ASSUNTO = 'ATENDIMENTO P/CLIENTE COM RECLAMAÇÃO' "
                  "and MENSAGEM = 'Foi aberto um contato para o cliente [Rui Reclamante] no departamento de VENDAS "
                  "DE VEÍCULOS'"),
            caso.reclamacao);
        EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM where ASSUNTO starting with 'VISITA'"), caso.especiais);
    }
    // Customer 8202 and his complaint stay in the database; switching the warning off keeps them
    // from adding messages to later tests that count them.
    Dml("update CAC_PARAMETRO set ALERTA_CLIENTE_RECLAMACAO = 'N' where EMPRESA = 1 and REVENDA = 1");
}

TEST_F(ContatosTest, ContactDateWhenTheClientSendsNoneAndRejectedDates) {
    // This customer has no telephone at all, so the first contact must have null telephone columns
    // and a null MELHOR_TELEFONE. Later tests and ContatoAberto use him as their plain customer,
    // without any warning.
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, TIPOCLI) values (8203, 'Sem Telefone', 'N') matching "
        "(CLIENTE)");
    // A fixed day, different from the clock's, so that the stored date can only have come from the
    // processing date of the session.
    c->Call(kAplicacao, "SetDataProcessamento", {"10/03/2026"});
    std::vector<std::string> msgs;
    // 10:00 on the zero date (0.42 days): the processing date with the clock's time.
    const int numero = Novo(8203, "V", msgs, 35, "30/12/1899 10:00").get<int>();
    ASSERT_GT(numero, 0);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = " + std::to_string(numero) +
                    " and cast(DTA_CONTATO as date) = '2026-03-10' and DDD_1 is null and TELEFONE_1 is null and "
                    "MELHOR_TELEFONE is null"),
              1);
    const int contatos = Conta("select count(*) from CAC_CONTATO");
    // An empty text, a day that does not exist and a word. Each must end in a ServerError and
    // leave the number of contacts as it was, so none of them may fall back silently to the
    // current date.
    for (const std::string& data : {std::string(""), std::string("31/02/2026 10:00"), std::string("amanhã")}) {
        std::vector<std::string> m;
        EXPECT_THROW(
            ComMensagens("NovoContato",
                         {"A", "x", "A", "V", 35, 1, 1, 1, 41, 8203, 1, 1, 1, 1, 0, kCallback, data, "", "", 0, 0}, m),
            ServerError)
            << data;
    }
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), contatos);
}

TEST_F(ContatosTest, AnInvalidDepartmentIsReportedAndNothingIsWritten) {
    const int contatos = Conta("select count(*) from CAC_CONTATO");
    std::vector<std::string> msgs;
    // A refused department comes back as result 0 with one message through the callback, not as a
    // ServerError as with the dates above.
    EXPECT_EQ(Novo(8203, "V", msgs, 999).get<int>(), 0);
    ASSERT_EQ(msgs.size(), 1u);
    // The part before "#$#" names the kind of dialog the client is to show, the rest is its text.
    // The portfolio question uses the same form with mtConfirmation.
    EXPECT_EQ(msgs[0],
              "mtError#$#Departamento [999] invalido.\r\n\r\nEste usuário não possui cadastro de vendedor.\r\n"
              "O cadastro deve ser feito em [Faturamento - Cadastros - Vendedores - Cadastro Vendedores].");
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), contatos);
}

TEST_F(ContatosTest, PreSaleNumberAndSessionCampaign) {
    // The switch makes the next contact take a pre-sale number, which getiPbPrevenda then reports.
    // Both this and the campaign belong to the session and stay set until changed, so the second
    // half of the test changes them explicitly.
    c->Call(kCAC, "setbPbPrevenda", {true});
    c->Call(kGeral, "SetaNroCampanha", {5, "V"});
    std::vector<std::string> msgs;
    const int numero = Novo(8203, "V", msgs).get<int>();
    const int prevenda = c->Call(kCAC, "getiPbPrevenda").result.get<int>();
    EXPECT_GT(prevenda, 0);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = " + std::to_string(numero) +
                    " and PRE_VENDA = " + std::to_string(prevenda) + " and CAMPANHA = 5"),
              1);
    c->Call(kCAC, "setbPbPrevenda", {false});
    // The campaign is now tied to origin "O" while the contact is opened with origin "V". The
    // origins differ, so CAMPANHA stays null although campaign 5 is still set.
    c->Call(kGeral, "SetaNroCampanha", {5, "O"});
    const int outro = Novo(8203, "V", msgs).get<int>();
    // With the switch off the number goes back to 0 and does not keep the one drawn for the first
    // contact.
    EXPECT_EQ(c->Call(kCAC, "getiPbPrevenda").result, 0);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = " + std::to_string(outro) +
                    " and PRE_VENDA is null and CAMPANHA is null"),
              1);
}

TEST_F(ContatosTest, ConcurrentSessionsDrawDistinctContactNumbers) {
    constexpr int kSessoes = 4;
    // Eight slots filled with 0, two for each session. A contact that could not be opened would
    // leave a 0, which the last check of the test looks for.
    std::vector<int> numeros(kSessoes * 2, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessoes; ++i)
        threads.emplace_back([&, i] {
            // Each thread has its own client and writes only its own slots, i * 2 + k: thread 3
            // fills 6 and 7. The vector never changes size meanwhile, so no lock is needed. The
            // calls pass null in place of the callback.
            auto s = Sessao();
            for (int k = 0; k < 2; ++k)
                numeros[i * 2 + k] = s->Call(kCAC, "NovoContato",
                                             {"A",
                                              "paralelo",
                                              "A",
                                              "P",
                                              10,
                                              1,
                                              1,
                                              1,
                                              2,
                                              8203,
                                              1,
                                              1,
                                              1,
                                              1,
                                              0,
                                              nullptr,
                                              kdt::FormatDateTime("dd/mm/yyyy hh:nn", kdt::Now()),
                                              "",
                                              "",
                                              0,
                                              0})
                                         .result.get<int>();
        });
    for (auto& t : threads) t.join();
    const std::set<int> distintos(numeros.begin(), numeros.end());
    // The set drops repeated values, so it has as many elements as the vector only when the eight
    // numbers differ.
    EXPECT_EQ(distintos.size(), numeros.size());
    EXPECT_EQ(distintos.count(0), 0u);
}

TEST_F(ContatosTest, ContactInsideTheCallersTransactionUsesTheSessionBranch) {
    ASSERT_TRUE(c->Call(kConexao, "IniciaTransacao").result.get<bool>());
    // Unlike NovoContato, this call has no callback argument and leaves the transaction to the
    // caller. It takes the telephones as arguments: the pair "19" and "32321000" is stored as the
    // first telephone, and the empty second one as null.
    const int numero = c->Call(kCAC, "NovoContatoTran",
                               {"A", "ATENDIMENTO NA OFICINA", "A", "O", 10, 1, 1, 1, 2, 8203, 1, 1, "", "", "19",
                                "32321000", "", "", 0})
                           .result.get<int>();
    ASSERT_GT(numero, 0);
    // Read through the same session, and so inside the open transaction, where the row is visible
    // before any commit.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " +
                    std::to_string(numero) + " and DDD_1 = '19' and TELEFONE_1 = '32321000' and TELEFONE_2 is null"),
              1);
    // The contact must vanish with the caller's rollback, which proves that NovoContatoTran did
    // not commit on its own.
    ASSERT_TRUE(c->Call(kConexao, "RollbackTransacao").result.get<bool>());
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " +
                    std::to_string(numero)),
              0);
}

TEST_F(ContatosTest, PortfolioCheckOfTheSessionsSalesman) {
    // Salesman 42 is user 3 and will hold customer 8204 in department 35. The session acts as
    // salesman 41 of the same department, so the customer belongs to a colleague's portfolio.
    Dml("update or insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, DEPARTAMENTO) values (1, 1, "
        "42, 'Outro Vendedor', 3, 35) matching (EMPRESA, REVENDA, VENDEDOR)");
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, TIPOCLI) values (8204, 'Cliente do Outro', 'N') matching "
        "(CLIENTE)");
    Dml("update or insert into FAT_CLIENTE_VENDEDOR (CLIENTE, EMPRESA, REVENDA, VENDEDOR, DEPARTAMENTO) values "
        "(8204, 1, 1, 42, 35) matching (CLIENTE, EMPRESA, REVENDA, VENDEDOR)");
    c->Call(kAplicacao, "SetVendedorUsuario", {41});
    c->Call(kAplicacao, "SetDepartamentoUsuario", {35});

    std::vector<std::string> msgs;
    // With the warning off, a colleague's customer may be attended without a question.
    Dml("update CAC_PARAMETRO set AVISA_DONO_CONTATO = 'N' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(ComMensagens("LiberaAtendimentoCliente", {8204, kCallback}, msgs), true);
    EXPECT_TRUE(msgs.empty());

    Dml("update CAC_PARAMETRO set AVISA_DONO_CONTATO = 'S' where EMPRESA = 1 and REVENDA = 1");
    Dml("delete from GER_MENSAGEM");
    // The answer false to the question refuses the customer, and in that case the holder must not
    // receive a message.
    EXPECT_EQ(ComMensagens("LiberaAtendimentoCliente", {8204, kCallback}, msgs, false), false);
    ASSERT_EQ(msgs.size(), 1u);
    // The holder appears as "Consultor Técnico", which is not the NOME 'Outro Vendedor' stored for
    // salesman 42 above.
    EXPECT_EQ(msgs[0],
              "mtConfirmation#$#Atenção! Este cliente é do vendedor: [Consultor Técnico]. Este cliente não pertence a "
              "sua carteira de clientes.\r\nContinuar com este Atendimento?");
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM"), 0);
    // With the answer true the call goes ahead and informs the holder: the message goes to user 3,
    // the USUARIO of salesman 42. The vector msgs now also holds the earlier question, since it is
    // not cleared between the calls.
    EXPECT_EQ(ComMensagens("LiberaAtendimentoCliente", {8204, kCallback}, msgs, true), true);
    EXPECT_EQ(Texto("select MENSAGEM from GER_MENSAGEM where USUARIO_ORIGEM = 1 and USUARIO_DESTINO = 3 and "
                    "ASSUNTO = 'Cliente atendido por outro Vendedor'"),
              "Seu cliente - Código : 8204 Nome : Cliente do Outro\n Está sendo atendido por outro Vendedor:Gerente "
              "de Peças\nUsuário:  1 - Gerente de Peças\nRevenda:  1.1 - Revenda Demo");

    // Nobody holds the customer: he joins the session salesman's portfolio.
    Dml("delete from FAT_CLIENTE_VENDEDOR where CLIENTE = 8204");
    // The answer is true without a question, and the call itself inserts the row that ties the
    // customer to salesman 41.
    EXPECT_EQ(ComMensagens("LiberaAtendimentoCliente", {8204, kCallback}, msgs), true);
    EXPECT_EQ(Conta("select count(*) from FAT_CLIENTE_VENDEDOR where CLIENTE = 8204 and VENDEDOR = 41 and "
                    "DEPARTAMENTO = 35 and DTA_INCLUSAO = current_date"),
              1);
    // The customer is now the session salesman's own, so the repeated call passes as well.
    EXPECT_EQ(ComMensagens("LiberaAtendimentoCliente", {8204, kCallback}, msgs), true);
    Dml("update CAC_PARAMETRO set AVISA_DONO_CONTATO = 'N' where EMPRESA = 1 and REVENDA = 1");
}

// --- replacement-period scheduling -------------------------------------------------------

// A work packet row: customer, chassis, vehicles of the customer, model,
// manufacture year, days since the sale, kilometres, period, type, next period.
struct LinhaTroca {
    int cliente;
    std::string chassi;
    // How many vehicles the customer has in total. The cases use 1 for a customer with a single
    // vehicle and higher values where several rows may be joined.
    int qtd;
    int ano;
    // Counted back from today; PacoteTroca turns it into the date of sale, so the cases do not
    // age.
    int diasVenda;
    int km;
    // 0 stands for a vehicle without a replacement period, which is never scheduled.
    int periodo;
    // The measure that the next period is compared with: "K" for kilometres, "V" for days since
    // the sale, "F" for the year of manufacture.
    std::string tipo;
    // Kilometres for type "K" and days for the other two, such as 40000 or 365. It is sent as
    // text, while the remaining counts go as numbers.
    int proximo;
};

Json PacoteTroca(const std::vector<LinhaTroca>& linhas) {
    Json campos = Json::array();
    // The order of the names fixes the order of the values in each row built below, so a column
    // must be added or moved in both places.
    for (const char* n : {"CHASSI", "CLIENTE", "QTD_VEICULOS", "MODELO", "ANO_FABRICACAO", "DTA_VENDA", "KM_ATUAL",
                          "PERIODO_TROCA", "TIPO_PERIODO", "PROXIMO_PERIODO_TROCA", "AGRUPA"})
        campos.push_back({{"name", n}, {"type", "string"}});
    Json rows = Json::array();
    // The model is made from the first three characters of the chassis: "AAA1" gives "MOD-AAA".
    // The description-limit test builds its expected line from this rule.
    for (const LinhaTroca& l : linhas)
        rows.push_back({l.chassi, l.cliente, l.qtd, "MOD-" + l.chassi.substr(0, 3), l.ano,
                        kdt::DateToIso(kdt::Date() - l.diasVenda), l.km, l.periodo, l.tipo, std::to_string(l.proximo),
                        "N"});
    return {{"$packet", {{"fields", campos}, {"rows", rows}}}};
}

// The output rows of a packet as "customer: description" texts.
std::vector<std::string> Saida(const Json& pacote) {
    // Accepts the packet with or without its "$packet" wrapper, since a returned parameter carries
    // the wrapper.
    const Json& p = pacote.contains("$packet") ? pacote["$packet"] : pacote;
    // Columns are found by name because the returned packet has its own set of them:
    // CHASSI_AGRUPADO, for one, is not among the fields sent.
    std::map<std::string, std::size_t> pos;
    for (std::size_t i = 0; i < p["fields"].size(); ++i) pos[p["fields"][i]["name"].get<std::string>()] = i;
    std::vector<std::string> r;
    // Keeps the order of the returned rows, so a comparison with a list also checks their order.
    // Each chassis is in quotes and followed by a comma and a space, including the last:
    // "1:'AAA1', 'AAA2', ".
    for (const Json& row : p["rows"])
        r.push_back(std::to_string(row[pos["CLIENTE"]].get<std::int64_t>()) + ":" +
                    row[pos["CHASSI_AGRUPADO"]].get<std::string>());
    return r;
}

TEST_F(ContatosTest, DueVehiclesAreGroupedIntoOneRowPerCustomer) {
    const int ano = kdt::Ano(kdt::Now());
    struct Caso {
        std::string nome;
        // The anticipation (diasAnt, kmAnt) lets a vehicle become due early. The window
        // (diasAgenda, kmAgenda) lets further vehicles of the same customer join one that is
        // already due, but never makes a vehicle due by itself.
        int diasAnt, kmAnt, diasAgenda, kmAgenda;
        std::vector<LinhaTroca> linhas;
        std::vector<std::string> esperado;
    };
    // In the first case 41000 km is past 40000, and the second vehicle joins as 39500 + 1000
    // reaches it. Customer 4 has two vehicles that would join but none that is due, so no row
    // results. In the days case the limit is 365: EEE1 is due with 400, EEE2 joins with 300 + 30 +
    // 60 = 390, EEE3 stays out with 290, and FFF1, alone, reaches just 300 + 30 = 330.
    const std::vector<Caso> casos{
        {"km: the second vehicle joins within the customer's window",
         0,
         0,
         0,
         1000,
         {{1, "AAA1", 2, ano - 3, 900, 41000, 1, "K", 40000}, {1, "AAA2", 2, ano - 2, 500, 39500, 1, "K", 40000}},
         {"1:'AAA1', 'AAA2', "}},
        {"km: without a window only the due vehicle",
         0,
         0,
         0,
         0,
         {{1, "AAA1", 2, ano - 3, 900, 41000, 1, "K", 40000}, {1, "AAA2", 2, ano - 2, 500, 39500, 1, "K", 40000}},
         {"1:'AAA1', "}},
        {"km: anticipation makes a vehicle due on its own",
         0,
         600,
         0,
         0,
         {{1, "AAA2", 1, ano - 2, 500, 39500, 1, "K", 40000}},
         {"1:'AAA2', "}},
        {"a single vehicle not yet due, and one without a period",
         0,
         0,
         0,
         1000,
         {{2, "BBB1", 1, ano - 1, 100, 10000, 1, "K", 40000}, {3, "CCC1", 1, ano - 9, 4000, 90000, 0, "K", 0}},
         {}},
        {"a customer whose vehicles only join",
         0,
         0,
         0,
         1000,
         {{4, "DDD1", 2, ano - 1, 100, 39500, 1, "K", 40000}, {4, "DDD2", 2, ano - 1, 100, 39600, 1, "K", 40000}},
         {}},
        {"days after the sale, with anticipation and the window",
         30,
         0,
         60,
         0,
         {{5, "EEE1", 3, ano - 4, 400, 0, 2, "V", 365},
          {5, "EEE2", 3, ano - 1, 300, 0, 2, "V", 365},
          {5, "EEE3", 3, ano - 1, 200, 0, 2, "V", 365},
          {6, "FFF1", 1, ano - 1, 300, 0, 2, "V", 365}},
         {"5:'EEE1', 'EEE2', "}},
        {"years after manufacture",
         0,
         0,
         0,
         0,
         {{7, "GGG1", 1, ano - 2, 0, 0, 3, "F", 1095}, {8, "HHH1", 1, ano - 5, 0, 0, 3, "F", 1095}},
         {"7:'GGG1', "}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The limits are read from the parameters of branch 1.1, the branch passed to the call
        // below, so they are written anew for each case.
        Dml("update CAC_PARAMETRO set DIAS_ANT_TROCA = " + std::to_string(caso.diasAnt) + ", KM_ANT_TROCA = " +
            std::to_string(caso.kmAnt) + ", DIAS_AGENDA_CLIENTE = " + std::to_string(caso.diasAgenda) +
            ", KM_AGENDA_CLIENTE = " + std::to_string(caso.kmAgenda) + " where EMPRESA = 1 and REVENDA = 1");
        // The call answers through its first parameter: the packet sent comes back in params[0]
        // with the grouped rows. The result is true even when no vehicle is due and the packet has
        // no rows.
        const auto r = c->Call(kCAC, "VerificaPeriodoTroca", {PacoteTroca(caso.linhas), 1, 1});
        EXPECT_EQ(r.result, true);
        EXPECT_EQ(Saida(r.params[0]), caso.esperado);
    }
}

TEST_F(ContatosTest, AVehicleThatWouldPassTheDescriptionLimitIsLeftOut) {
    Dml("update CAC_PARAMETRO set DIAS_ANT_TROCA = 0, KM_ANT_TROCA = 0, DIAS_AGENDA_CLIENTE = 0, "
        "KM_AGENDA_CLIENTE = 0 where EMPRESA = 1 and REVENDA = 1");
    std::vector<LinhaTroca> linhas;
    // Sixty vehicles of one customer, each due on its own at 50000 km against 40000. The numbers
    // run from 100 to 159, so they all have three digits and each description line has the same
    // length.
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(100 + i);
        linhas.push_back({9, "CHASSILONGO00000" + n, 60, 2020, 900, 50000, 1, "K", 40000});
    }
    const auto r = c->Call(kCAC, "VerificaPeriodoTroca", {PacoteTroca(linhas), 1, 1});
    const Json& p = r.params[0]["$packet"];
    ASSERT_EQ(p["rows"].size(), 1u);
    std::map<std::string, std::size_t> pos;
    for (std::size_t i = 0; i < p["fields"].size(); ++i) pos[p["fields"][i]["name"].get<std::string>()] = i;
    const std::string descricao = p["rows"][0][pos["DESCRICAO"]].get<std::string>();
    const std::string chassis = p["rows"][0][pos["CHASSI_AGRUPADO"]].get<std::string>();
    const std::string linha = " - Chassi: CHASSILONGO00000100 Modelo : MOD-CHA\n";
    // The description may grow to 1900 characters and takes whole lines only. A line has 48, so
    // 1900 / 48 gives 39 lines with 1872 characters; a fortieth would reach 1920. The other 21
    // vehicles are left out.
    const std::size_t cabem = 1900 / linha.size();
    EXPECT_EQ(descricao.size(), cabem * linha.size());
    EXPECT_EQ(descricao.substr(0, linha.size()), linha);
    // Each chassis in the list is followed by one comma, so 39 commas mean that a vehicle left out
    // of the description is left out of the chassis list too.
    EXPECT_EQ(std::count(chassis.begin(), chassis.end(), ','), static_cast<long>(cabem));
}

TEST_F(ContatosTest, PeriodLookupTakesTheCustomersOwnPeriodWhenAsked) {
    // Both a kilometre and a day limit are given. GOLF-GTI has a period of type "K", so the 25000
    // is the one expected to replace the model's 40000 for this customer.
    Dml("update or insert into FAT_CLIENTE_PERIODO_TROCA (CLIENTE, MODELO, KM_TROCA, DIAS_TROCA) values (81012345600, "
        "'GOLF-GTI', 25000, 700) matching (CLIENTE, MODELO)");
    Json campos = Json::array();
    for (const char* n : {"CHASSI", "CLIENTE", "MODELO", "FAMILIA", "FAMILIA_GRUPO", "MARCA"})
        campos.push_back({{"name", n}, {"type", "string"}});
    // X1 and X2 are the same model for two customers, so the difference between their results can
    // come only from the customer's own period. X4 belongs to a model and family without a period.
    const Json rows = Json::array({Json::array({"X1", 81012345600, "GOLF-GTI", 911, 91, "VW"}),
                                   Json::array({"X2", 81023456700, "GOLF-GTI", 911, 91, "VW"}),
                                   Json::array({"X3", 81023456700, "POLO-TSI", 910, 91, "VW"}),
                                   Json::array({"X4", 81023456700, "OUTRO", 999, 0, "FIAT"})});
    const auto r = c->Call(kCAC, "BuscaPeriodoTroca", {{{"$packet", {{"fields", campos}, {"rows", rows}}}}, 1, 1});
    EXPECT_EQ(r.result, true);
    const Json& p = r.params[0]["$packet"];
    std::map<std::string, std::size_t> pos;
    for (std::size_t i = 0; i < p["fields"].size(); ++i) pos[p["fields"][i]["name"].get<std::string>()] = i;
    std::vector<std::string> vistos;
    // Each row becomes period/type/next period. A vehicle without a period gives "0//", that is
    // period 0 with both texts empty and not null.
    for (const Json& row : p["rows"])
        vistos.push_back(std::to_string(row[pos["PERIODO_TROCA"]].get<int>()) + "/" +
                         row[pos["TIPO_PERIODO"]].get<std::string>() + "/" +
                         row[pos["PROXIMO_PERIODO_TROCA"]].get<std::string>());
    EXPECT_EQ(vistos, (std::vector<std::string>{"1/K/25000", "1/K/40000", "2/V/1095", "0//"}));
    // The scheduling test that follows uses the same customer and model, and his own limit of
    // 25000 km must not affect it.
    Dml("delete from FAT_CLIENTE_PERIODO_TROCA where CLIENTE = 81012345600");
}

TEST_F(ContatosTest, ScheduledContactsForTheDemoVehiclesAndTheManualOne) {
    Dml("update CAC_PARAMETRO set DIAS_ANT_TROCA = 30, KM_ANT_TROCA = 1000, DIAS_AGENDA_CLIENTE = 60, "
        "KM_AGENDA_CLIENTE = 1000, PER_MIN_AGENDA_TROCA = 30 where EMPRESA = 1 and REVENDA = 1");
    // A vehicle scheduled recently is not selected again, so the date of the last scheduling is
    // cleared for the demo vehicles before the first run.
    Dml("update OFI_FICHA_SEGUIMENTO set DTA_ULT_AGENDA_PERIODO_TROCA = null where CHASSI starting with "
        "'9BWDEMOTROCA'");
    std::vector<std::string> msgs;
    // The two vehicles of the customer share one contact, so the result is 1. The same run
    // repeated further down gives 0.
    EXPECT_EQ(ComMensagens("AgendamentoPeriodoTroca", {1, 1, 41, 1, "", kCallback}, msgs), 1);
    // The tail shared by the queries below. PERIODO_TROCA tells a scheduled contact from the
    // customer's other ones.
    const std::string novo =
        " from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CLIENTE = 81012345600 and "
        "PERIODO_TROCA is not null";
    ASSERT_EQ(Conta("select count(*)" + novo), 1);
    EXPECT_EQ(Texto("select DES_CONTATO" + novo),
              "Automático - Agendamento por Período de Troca para o(s) seguinte(s) veículo(s): \n"
              " - Chassi: 9BWDEMOTROCA00001 Modelo : GOLF-GTI\n - Chassi: 9BWDEMOTROCA00002 Modelo : POLO-TSI\n");
    // The contact itself carries the first chassis of the group only; the second appears just in
    // the description.
    EXPECT_EQ(
        Conta("select count(*)" + novo +
              " and CLIENTE = 81012345600 and CHASSI = '9BWDEMOTROCA00001' and PERIODO_TROCA = 1 and SITUACAO = 'A' "
              "and ORIGEM = 'V' and DEPARTAMENTO = 35 and USUARIO_ENCAMINHADO = 41 and USUARIO_ABRIU = 1 and "
              "TIPO_CONTATO = 1 and cast(DTA_CONTATO as date) = current_date"),
        1);
    // The scheduling also records measure number 1 on the contact, with the description of the
    // contact as its own and the same user to follow it.
    EXPECT_EQ(
        Conta("select count(*) from CAC_PROVIDENCIA P join CAC_CONTATO C on C.EMPRESA = P.EMPRESA and "
              "C.REVENDA = P.REVENDA and C.CONTATO = P.CONTATO where C.CLIENTE = 81012345600 and "
              "C.PERIODO_TROCA is not null and P.PROVIDENCIA = 1 and P.TIPO_PROVIDENCIA = 'C' and "
              "P.SUB_TIPO_PROVIDENCIA = 'N' and "
              "P.OV_AVALIAR_POTENCIAL = 'S' and P.DES_PROVIDENCIA = C.DES_CONTATO and P.USUARIO_ENCAMINHADO = 41"),
        1);
    // Both vehicles are stamped with today's date, including the one whose chassis is not in the
    // contact's CHASSI column. This stamp is what keeps the next run from selecting them again.
    EXPECT_EQ(Conta("select count(*) from OFI_FICHA_SEGUIMENTO where DTA_ULT_AGENDA_PERIODO_TROCA = current_date"), 2);
    // Scheduled a moment ago: not selected again.
    EXPECT_EQ(ComMensagens("AgendamentoPeriodoTroca", {1, 1, 41, 1, "", kCallback}, msgs), 0);

    // A filled fifth argument asks for a manual scheduling of one vehicle, its parts separated by
    // "<|>" and starting with the customer and the chassis. Here the result is the number of the
    // new contact and not a count.
    const int manual =
        ComMensagens("AgendamentoPeriodoTroca", {1, 1, 41, 1, "81023456700<|>9BWDEMOTROCA00003<|>2", kCallback}, msgs)
            .get<int>();
    EXPECT_EQ(Texto("select DES_CONTATO from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " +
                    std::to_string(manual)),
              " Agendamento Manual Referênte a Periodo de Troca para o Chassi9BWDEMOTROCA00003");
    EXPECT_EQ(Conta("select count(*) from OFI_FICHA_SEGUIMENTO where CHASSI = '9BWDEMOTROCA00003' and "
                    "DTA_ULT_AGENDA_PERIODO_TROCA = current_date"),
              1);
}

TEST_F(ContatosTest, SchedulingProblemsAreReportedToTheConfiguredUsers) {
    Dml("delete from GER_MENSAGEM");
    std::vector<std::string> msgs;
    // Branch 1.2 has none of the four contact codes and no user to warn.
    EXPECT_EQ(ComMensagens("AgendamentoPeriodoTroca", {1, 2, 41, 1, "", kCallback}, msgs), -1);
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 0 and USUARIO_ORIGEM = 1 and "
                    "ASSUNTO = 'PROBLEMA NA GERAÇÃO DE CONTATOS - PERIODO DE TROCA' and MENSAGEM = 'Falta preencher "
                    "um ou mais parâmetos para  a geração do contatos. Verifique os parâmetros no CRM.'"),
              1);
    // Salesman 7 of branch 1.1 has no region; branch 1.1 warns users 1 and 3.
    Dml("update CAC_PARAMETRO set USU_AVISO_ERROAGENDAMENTO = '1.3' where EMPRESA = 1 and REVENDA = 1");
    // A failed scheduling answers -1, apart from the 0 for nothing to schedule, and the reason
    // goes to the configured users as a message.
    EXPECT_EQ(ComMensagens("AgendamentoPeriodoTroca", {1, 1, 7, 1, "", kCallback}, msgs), -1);
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM where USUARIO_DESTINO in (1, 3) and MENSAGEM = 'O vendedor "
                    "[7] não possui nenhuma região de atuação definida no cadastro de vendedor'"),
              2);
    Dml("update CAC_PARAMETRO set USU_AVISO_ERROAGENDAMENTO = '1' where EMPRESA = 1 and REVENDA = 1");
}

// --- measures and closing, with the VW leads service --------------------------------------

// An open contact of branch 1.1 forwarded to user 41, with two VW leads.
void ContatoAberto(ContatosTest& t, int contato);

// The number is a count of days since 30/12/1899 with the time as its fraction, so kdt::Date() +
// 1.5 is written as tomorrow at 12:00:00.
std::string Data(double d) { return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d); }

// NovaProvidencia's 18 arguments for a measure on the contact.
Json Medida(int contato, const std::string& proximo, int motivo = 0, const std::string& vendaPerdida = "N",
            const std::string& descricao = "Cliente retornou a ligação") {
    // The arguments go by position. Counted from 0, number 2 is the contact, 4 the user it is
    // forwarded to, 8 the next contact date, 9 the reason and 12 the lost-sale mark. Number 10 is
    // sent empty and comes back with the error text, which the tests read as params[10].
    return {1, 1, contato, 1, 41, 1, 2, descricao, proximo, motivo, "", "S", vendaPerdida, "", "N", "", "", ""};
}

TEST_F(ContatosTest, MeasureReportsTheLeadUpdateCodeToVw) {
    Dml("update CAC_PARAMETRO set UTILIZA_INTEGRACAO_LEADVW = 'S' where EMPRESA = 1 and REVENDA = 1");
    // The way from a reason to the code sent: reason 51 has situation 4, and situation 4 has code
    // 33. Reason 52 points to situation 9, which has no row here, and is expected to give -1.
    Dml("update or insert into CAC_SITUACAO_LEAD_VW (SITUACAO, CODIGO_ENVIO_VW) values (4, 33) matching (SITUACAO)");
    Dml("update or insert into GER_MOTIVO (EMPRESA, REVENDA, MOTIVO, DES_MOTIVO, SITUACAO_LEAD_VW) values (1, 1, 51, "
        "'Comprou de outro', 4) matching (EMPRESA, REVENDA, MOTIVO)");
    Dml("update or insert into GER_MOTIVO (EMPRESA, REVENDA, MOTIVO, DES_MOTIVO, SITUACAO_LEAD_VW) values (1, 1, 52, "
        "'Sem situação', 9) matching (EMPRESA, REVENDA, MOTIVO)");
    // Noon, so that the date sent has a time part and an exact match of DataReagendamento checks
    // it too.
    const double hoje = kdt::Date() + 0.5;
    struct Caso {
        std::string nome;
        double proximo;
        int motivo;
        std::string vendaPerdida;
        // 0 when the measure is recorded and the contact stays open, 1 when the measure also
        // closes it. A refused measure answers -1, as the next test shows.
        int resultado;
        int codigo;
        // True where the update must repeat the next contact date in DataReagendamento; this goes
        // with code 9. In the other cases the member is sent as an empty text.
        bool reagenda;
    };
    // The limit lies between 89 and 90 days: 89 still gives the ordinary code 1, 90 gives code 9
    // and the new date. A reason takes the place of these codes, and a lost sale gives 10.
    const std::vector<Caso> casos{
        {"next contact 89 days ahead", hoje + 89, 0, "N", 0, 1, false},
        {"next contact 90 days ahead", hoje + 90, 0, "N", 0, 9, true},
        {"reason with a VW situation", hoje + 1, 51, "N", 0, 33, false},
        {"reason without a VW situation", hoje + 1, 52, "N", 0, -1, false},
        {"lost sale closes the contact", hoje + 1, 0, "S", 1, 10, false},
    };
    int contato = 990300;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A new contact number for each case, from 990301 to 990305, so that the measure is the
        // first of its contact and the checks below find PROVIDENCIA = 1.
        ContatoAberto(*this, ++contato);
        gLeads->Limpa();
        const auto r =
            c->Call(kCAC, "NovaProvidencia", Medida(contato, Data(caso.proximo), caso.motivo, caso.vendaPerdida));
        EXPECT_EQ(r.result, caso.resultado);
        EXPECT_EQ(r.params[10], "");
        const auto pedidos = gLeads->Pedidos();
        // Fatal on purpose, because the lines below read pedidos[0].
        ASSERT_EQ(pedidos.size(), 1u);
        EXPECT_EQ(pedidos[0].metodo, "POST");
        EXPECT_EQ(pedidos[0].caminho, "/leads");
        const Json corpo = Json::parse(pedidos[0].corpo);
        std::vector<std::string> membros;
        for (auto it = corpo.begin(); it != corpo.end(); ++it) membros.push_back(it.key());
        // The order of the members is checked on the raw text, since nlohmann's default object
        // sorts its keys and the parsed body no longer shows how they were sent.
        const std::string texto = pedidos[0].corpo;
        std::vector<std::size_t> posicoes;
        // The names are searched with their quotes, so "Reenvio" is not found inside
        // "SequenciaReenvio". A name missing before the last gives npos, the largest value, and
        // breaks the ascending order. Position 1 for the first means that it follows the opening
        // brace directly.
        for (const char* m : {"\"Empresa\"", "\"Revenda\"", "\"Contato\"", "\"UsuarioAtualizacao\"",
                              "\"CodigoAtualizacao\"", "\"DataReagendamento\"", "\"Reenvio\"", "\"SequenciaReenvio\"",
                              "\"DataAtualizacaoReenvio\"", "\"IdLead\""})
            posicoes.push_back(texto.find(m));
        EXPECT_TRUE(std::is_sorted(posicoes.begin(), posicoes.end())) << texto;
        EXPECT_EQ(posicoes.front(), 1u) << texto;
        EXPECT_EQ(corpo["Empresa"], 1);
        EXPECT_EQ(corpo["Contato"], contato);
        EXPECT_EQ(corpo["UsuarioAtualizacao"], 1);
        EXPECT_EQ(corpo["CodigoAtualizacao"], caso.codigo);
        EXPECT_EQ(corpo["DataReagendamento"], caso.reagenda ? Data(caso.proximo) : "");
        EXPECT_EQ(corpo["Reenvio"], false);
        EXPECT_EQ(corpo["SequenciaReenvio"], -1);
        EXPECT_EQ(corpo["DataAtualizacaoReenvio"], "");
        // ContatoAberto gives the contact the leads 500 and 501, and the update must name the
        // higher one.
        EXPECT_EQ(corpo["IdLead"], 501);
        EXPECT_EQ(Conta("select count(*) from CAC_PROVIDENCIA where EMPRESA = 1 and REVENDA = 1 and CONTATO = " +
                        std::to_string(contato) + " and PROVIDENCIA = 1 and USUARIO = 1 and USUARIO_ENCAMINHADO = 41"),
                  1);
        EXPECT_EQ(Texto("select SITUACAO from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " +
                        std::to_string(contato)),
                  caso.resultado == 1 ? "F" : "A");
    }
}

TEST_F(ContatosTest, RefusedOrFailedMeasuresAreRolledBackAndAnswerMinusOne) {
    Dml("update CAC_PARAMETRO set UTILIZA_INTEGRACAO_LEADVW = 'S' where EMPRESA = 1 and REVENDA = 1");
    const std::string pasta = ::testing::TempDir() + "leads_vw_log";
    // The log is appended under a name made from the date and the test reads its first line, so a
    // folder left by an earlier run has to go.
    std::filesystem::remove_all(pasta);
    std::filesystem::create_directories(pasta);
    c->Call(kAplicacao, "SetDirArquivos", {pasta});
    c->Call(kAplicacao, "SetMarca", {"VW"});
    c->Call(kAplicacao, "SetTipoMarca", {"A"});
    const std::string amanha = Data(kdt::Date() + 1.5);
    const std::string medidas = "select count(*) from CAC_PROVIDENCIA where EMPRESA = 1 and REVENDA = 1 and CONTATO = ";

    // The service refuses the lead: "Codigo" above 0, its text read as UTF-8.
    ContatoAberto(*this, 990401);
    Dml("update or insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, AGENDAMENTO_OSS_GM) values (1, 1, 990401, "
        "'OSS-77') matching (EMPRESA, REVENDA, CONTATO)");
    // A refusal arrives with HTTP status 200; it is the "Codigo" in the body that decides. The
    // accented text must reach the caller and the log unchanged.
    gLeads->Responde(200, R"({"Codigo":"12","Descricao":"Lead já encerrado na montadora"})");
    auto r = c->Call(kCAC, "NovaProvidencia", Medida(990401, amanha));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.params[10], "Lead já encerrado na montadora");
    // Neither trace of the measure may remain: no row in CAC_PROVIDENCIA and no next contact date
    // on the contact, which ContatoAberto left null.
    EXPECT_EQ(Conta(medidas + "990401"), 0);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 990401 and DTA_NOVO_CONTATO is null"), 1);
    const std::string log = pasta + "/LogVeskSOBVW" + kdt::FormatDateTime("yyyy_mm_dd", kdt::Now()) + ".txt";
    std::ifstream in(log);
    ASSERT_TRUE(in) << log;
    std::string linha;
    std::getline(in, linha);
    EXPECT_NE(linha.find(" Emp.Rev 1.1 - Erro ao gravar providência - Lead já encerrado na montadora"),
              std::string::npos)
        << linha;

    // Accepted replies: "Codigo" 0 as a number, or no "Codigo" at all.
    for (const std::string& resposta : {std::string(R"({"Codigo":0})"), std::string(R"({"ok":true})")}) {
        // The length of the reply picks the contact number: {"Codigo":0} has 12 characters and
        // gives 990407, {"ok":true} has 11 and gives 990406. Each reply so gets a contact of its
        // own.
        ContatoAberto(*this, 990402 + static_cast<int>(resposta.size() % 7));
        gLeads->Responde(200, resposta);
        const int contato = 990402 + static_cast<int>(resposta.size() % 7);
        EXPECT_EQ(c->Call(kCAC, "NovaProvidencia", Medida(contato, amanha)).result, 0) << resposta;
    }

    // The business object refuses a measure on a closed contact.
    gLeads->Limpa();
    Dml("update CAC_CONTATO set SITUACAO = 'F' where CONTATO = 990401");
    r = c->Call(kCAC, "NovaProvidencia", Medida(990401, amanha));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.params[10], "Não foi possível criar a providência.\r\nO contato 1.1.990401 já está encerrado.");
    // The closed contact is noticed before the leads service is reached, so VW gets no update for
    // a measure that is not recorded.
    EXPECT_TRUE(gLeads->Pedidos().empty());

    // The service answers an HTTP error.
    ContatoAberto(*this, 990410);
    gLeads->Responde(503, "indisponível");
    r = c->Call(kCAC, "NovaProvidencia", Medida(990410, amanha));
    EXPECT_EQ(r.result, -1);
    // The status must be part of the text returned to the caller; the wording around it is left
    // open.
    EXPECT_NE(r.params[10].get<std::string>().find("503"), std::string::npos) << r.params[10];
    EXPECT_EQ(Conta(medidas + "990410"), 0);

    // Without the integration the leads service is never called.
    Dml("update CAC_PARAMETRO set UTILIZA_INTEGRACAO_LEADVW = 'N' where EMPRESA = 1 and REVENDA = 1");
    gLeads->Limpa();
    // The same contact and the same reply setting of 503 as above. The measure is accepted now
    // because the service is not asked.
    EXPECT_EQ(c->Call(kCAC, "NovaProvidencia", Medida(990410, amanha)).result, 0);
    EXPECT_TRUE(gLeads->Pedidos().empty());
}

TEST_F(ContatosTest, ClosingAContactSendsTheInvoicedLeadAndNeverFailsOnTheService) {
    Dml("update CAC_PARAMETRO set UTILIZA_INTEGRACAO_LEADVW = 'S' where EMPRESA = 1 and REVENDA = 1");
    ContatoAberto(*this, 990501);
    // The last three arguments are the new situation, the result and the closing date. An empty
    // date still leaves DTA_FECHAMENTO filled. Result "R" is the one that sends the lead update
    // with code 7.
    c->Call(kCAC, "FechaContato", {1, 1, 990501, "F", "R", ""});
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 990501 and SITUACAO = 'F' and RESULTADO = 'R' "
                    "and DTA_FECHAMENTO is not null"),
              1);
    auto pedidos = gLeads->Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    Json corpo = Json::parse(pedidos[0].corpo);
    EXPECT_EQ(corpo["CodigoAtualizacao"], 7);
    // On closing, the update names user 41, to whom the contact is forwarded, while a measure
    // names user 1.
    EXPECT_EQ(corpo["UsuarioAtualizacao"], 41);
    EXPECT_EQ(corpo["IdLead"], 501);
    EXPECT_FALSE(corpo["DataReagendamento"].get<std::string>().empty());

    // A refusal is logged; the contact stays closed and the caller gets no error.
    ContatoAberto(*this, 990502);
    gLeads->Responde(200, R"({"Codigo":"3","Descricao":"Lead inexistente"})");
    Dml("delete from GER_LOG_ERRO");
    // The refusal by the service must not undo the closing, unlike a measure, which is rolled
    // back. A closing date given by the caller is stored with its time.
    c->Call(kCAC, "FechaContato", {1, 1, 990502, "F", "R", "15/12/2026 10:30"});
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 990502 and SITUACAO = 'F' and "
                    "DTA_FECHAMENTO = '2026-12-15 10:30:00'"),
              1);
    EXPECT_EQ(Conta("select count(*) from GER_LOG_ERRO where MENSAGEM containing 'Lead inexistente'"), 1);
    {
        std::ifstream log(Home().LogFile(Server().Port()));
        // The extra parentheses around the first iterator keep the line from being read as the
        // declaration of a function named texto.
        const std::string texto((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_NE(texto.find("Lead VW recusado ao fechar o contato 1.1.990502: Lead inexistente"), std::string::npos);
    }

    // Another result never calls the service.
    gLeads->Limpa();
    ContatoAberto(*this, 990503);
    c->Call(kCAC, "FechaContato", {1, 1, 990503, "F", "V", ""});
    EXPECT_TRUE(gLeads->Pedidos().empty());
    // A contact that does not exist is an error for the caller, in contrast to a refusal by the
    // leads service.
    EXPECT_THROW(c->Call(kCAC, "FechaContato", {1, 1, 999999, "F", "V", ""}), ServerError);
    Dml("update CAC_PARAMETRO set UTILIZA_INTEGRACAO_LEADVW = 'N' where EMPRESA = 1 and REVENDA = 1");
}

TEST_F(ContatosTest, RescueHandsOverAUsersOpenContacts) {
    // Three contacts of user 41: 990601 open without a next date, 990602 open and three days
    // overdue, 990603 closed. The rescue should move the first two.
    for (int k = 990601; k <= 990603; ++k) ContatoAberto(*this, k);
    Dml("update CAC_CONTATO set SITUACAO = 'F' where CONTATO = 990603");
    Dml("update CAC_CONTATO set DTA_NOVO_CONTATO = dateadd(-3 day to current_date) where CONTATO = 990602");
    // The request and the reply are both JSON carried as text, so the result has to be parsed a
    // second time.
    const Json resposta = Json::parse(
        c->Call(kCAC, "resgateContatos", {R"({"Empresa":1,"Revenda":1,"Usuario":41})"}).result.get<std::string>());
    EXPECT_EQ(resposta["Codigo"], 0);
    EXPECT_EQ(resposta["UsuarioResgate"], 1);
    // A lower bound, because contacts left open for user 41 by earlier tests are rescued as well.
    // The exact count is taken below on this test's own numbers.
    EXPECT_GE(resposta["Contatos"].get<int>(), 2);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO between 990601 and 990603 and "
                    "USUARIO_ENCAMINHADO = 1"),
              2);
    // Text that is not JSON is answered with "Codigo" 1 in the reply and not with a ServerError.
    const Json invalido = Json::parse(c->Call(kCAC, "bloqueiaUsuario", {"não é json"}).result.get<std::string>());
    EXPECT_EQ(invalido["Codigo"], 1);
    const Json reagenda = Json::parse(c->Call(kCAC, "reagendaContatosVencidos").result.get<std::string>());
    EXPECT_EQ(reagenda["Codigo"], 0);
    // The overdue date is moved to today and not cleared.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 990602 and DTA_NOVO_CONTATO = current_date"), 1);
}

// The main road over the wire: a contact opened with its alert, a measure
// recorded and the contact closed, the leads service receiving both updates.
TEST_F(ContatosTest, ContactMeasureAndCloseEndToEnd) {
    Dml("update CAC_PARAMETRO set UTILIZA_INTEGRACAO_LEADVW = 'S', MAIL_USU_C1 = '3' where EMPRESA = 1 and REVENDA = "
        "1");
    // Class 1, so the user in MAIL_USU_C1, now '3', gets the warning. The customer is not marked
    // as a VIP, and the one message expected is the special-customer one.
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, TIPOCLI) values (8205, 'Bia Ouro', '1') matching (CLIENTE)");
    Dml("delete from GER_MENSAGEM");
    std::vector<std::string> msgs;
    const int contato = Novo(8205, "V", msgs).get<int>();
    ASSERT_GT(contato, 0);
    EXPECT_EQ(Conta("select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 3 and ASSUNTO = 'VISITA DE CLIENTE "
                    "ESPECIAL'"),
              1);
    // The lead is tied to the contact after its creation, when the number is known, and before the
    // measure, which would otherwise have no lead to report.
    Dml("insert into CAC_LEAD_CONTATO (EMPRESA, REVENDA, CONTATO, ID_LEAD_VW) values (1, 1, " +
        std::to_string(contato) + ", 777)");
    gLeads->Limpa();
    EXPECT_EQ(c->Call(kCAC, "NovaProvidencia", Medida(contato, Data(kdt::Date() + 3.5))).result, 0);
    c->Call(kCAC, "FechaContato", {1, 1, contato, "F", "R", ""});
    const auto pedidos = gLeads->Pedidos();
    // The requests are kept in order of arrival: the measure with code 1 first, since its next
    // contact is just three days ahead, then the closing with code 7.
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Json::parse(pedidos[0].corpo)["CodigoAtualizacao"], 1);
    EXPECT_EQ(Json::parse(pedidos[1].corpo)["CodigoAtualizacao"], 7);
    EXPECT_EQ(Json::parse(pedidos[1].corpo)["IdLead"], 777);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = " + std::to_string(contato) +
                    " and SITUACAO = 'F' and DTA_NOVO_CONTATO is not null"),
              1);
    Dml("update CAC_PARAMETRO set UTILIZA_INTEGRACAO_LEADVW = 'N', MAIL_USU_C1 = null where EMPRESA = 1 and "
        "REVENDA = 1");
}

void ContatoAberto(ContatosTest& t, int contato) {
    // The old measures are removed so that the next one recorded on the contact gets number 1,
    // which the checks rely on.
    t.Preparo("delete from CAC_PROVIDENCIA where CONTATO = " + std::to_string(contato));
    // A contact with the same number is reused and put back to open with no next contact date.
    // Columns not listed here keep their earlier values in that case.
    t.Preparo(
        "update or insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, USUARIO_ENCAMINHADO, "
        "DTA_CONTATO, DTA_NOVO_CONTATO) values (1, 1, " +
        std::to_string(contato) + ", 'A', 8203, 41, current_timestamp, null) matching (EMPRESA, REVENDA, CONTATO)");
    // Two leads on one contact, so that the tests can tell which of them the update names.
    for (int lead : {500, 501})
        t.Preparo("update or insert into CAC_LEAD_CONTATO (EMPRESA, REVENDA, CONTATO, ID_LEAD_VW) values (1, 1, " +
                  std::to_string(contato) + ", " + std::to_string(lead) +
                  ") matching (EMPRESA, REVENDA, CONTATO, "
                  "ID_LEAD_VW)");
}

// Customer codes of 14 and 11 digits travel whole as JSON numbers: the
// contact is the customer's, the customer's telephones reach his own open
// contacts only (not those of the code cut to 32 bits), and a code past 64
// bits or with a fraction is refused as a parameter.
TEST_F(ContatosTest, AContactOfACustomerCodePast32BitsBelongsToThatCustomer) {
    Dml("update FAT_CLIENTE set DDD_TELEFONE = 11, TELEFONE = 33335555 where CLIENTE = 98765432000198");
    // -1635938618 is what remains of 98765432000198 in a signed 32-bit integer: the lower 32 bits
    // are 2659028678, and subtracting 4294967296 gives the negative number. This customer exists
    // so that a cut code would find a real row and show itself.
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, TIPOCLI) values (-1635938618, 'Código cortado', 'N') "
        "matching (CLIENTE)");
    Dml("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, TELEFONE_1) values (1, 2, 990101, "
        "'A', -1635938618, '1')");
    Dml("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, TELEFONE_1) values (1, 2, 990102, "
        "'A', 98765432000198, '1')");
    for (const std::int64_t cliente : {std::int64_t{98765432000198}, std::int64_t{12345678909}}) {
        std::vector<std::string> msgs;
        const int numero = Novo(cliente, "V", msgs).get<int>();
        ASSERT_GT(numero, 0) << cliente << (msgs.empty() ? "" : msgs[0]);
        EXPECT_EQ(Texto("select CLIENTE from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " +
                        std::to_string(numero)),
                  std::to_string(cliente));
    }
    // Branch 2's contacts (branch 1 has a contact 990101 of its own).
    EXPECT_EQ(Texto("select DDD_1 || '-' || TELEFONE_1 from CAC_CONTATO where EMPRESA = 1 and REVENDA = 2 and "
                    "CONTATO = 990102"),
              "11-33335555");
    // The contact of the cut code keeps its telephone '1' and a null area code, which coalesce
    // turns into 0: without it the whole concatenation would be null.
    EXPECT_EQ(Texto("select coalesce(DDD_1, 0) || '-' || TELEFONE_1 from CAC_CONTATO where EMPRESA = 1 and REVENDA = 2 "
                    "and CONTATO = 990101"),
              "0-1");
    // -539222979 is 12345678909 cut to 32 bits in the same way. The single row is the one inserted
    // above, so neither of the two new contacts was stored under a cut code.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CLIENTE in (-1635938618, -539222979)"), 1);

    // The first value is 2^64 as a double, beyond 64 bits; the second has the digits of a real
    // customer plus a half, which must not be rounded to him.
    for (const Json& codigo : {Json(18446744073709551616.0), Json(98765432000198.5)}) {
        std::vector<std::string> msgs;
        try {
            ComMensagens("NovoContato", {"A", "Código", "A", "V", 35, 1, 1, 1, 41, codigo, 1, 1, 1, 1, 0, kCallback,
                                         "", "", "", 0, 0},
                         msgs);
            // ADD_FAILURE does not leave the test, so the second code is tried even if the first
            // was accepted.
            ADD_FAILURE() << codigo.dump() << " accepted";
        } catch (const dms::client::ServerError& e) {
            EXPECT_EQ(e.kind, "params") << codigo.dump();
        }
    }
}

// The customer code's 64-bit decoding at the edges: 2^63-1 and -2^63 are
// stored as they came; 2^63 sent as a double, 2^64-1 and a fraction are
// refused as a parameter, and no contact is written for them.
TEST_F(ContatosTest, ACustomerCodeAtThe64BitEdgesIsStoredWholeOrRefused) {
    struct Caso {
        Json codigo;
        // The text the database must give back for the code.
        const char* guardado;  // null: refused
    };
    // 2^63 - 1 is sent as an unsigned number and still fits a signed one. The double 12345678909.0
    // has no fraction and is accepted as a whole number. The double 9.223372036854776e18 is
    // exactly 2^63, one more than the largest signed value, and must be refused and not wrapped to
    // the negative end.
    const std::vector<Caso> casos = {
        {Json(std::uint64_t{9223372036854775807ULL}), "9223372036854775807"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(12345678909.0), "12345678909"},
        {Json(9.223372036854776e18), nullptr},
        {Json(std::numeric_limits<std::uint64_t>::max()), nullptr},
        {Json(1.5), nullptr},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.codigo.dump());
        // Counted by a description that no other test uses, so the comparison after a refusal sees
        // this test's contacts alone.
        const int antes = Conta("select count(*) from CAC_CONTATO where DES_CONTATO = 'Borda de 64 bits'");
        std::vector<std::string> msgs;
        // A valid date, so that the customer code is the one thing in the call that can be
        // refused.
        const std::string quando = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now());
        const Json params = {"A", "Borda de 64 bits", "A", "V", 35, 1, 1, 1, 41, k.codigo, 1,
                             1,   1,                  1,   0,   kCallback,     quando, "", "", 0, 0};
        if (k.guardado) {
            const int numero = ComMensagens("NovoContato", params, msgs).get<int>();
            ASSERT_GT(numero, 0) << (msgs.empty() ? "" : msgs[0]);
            EXPECT_EQ(Texto("select CLIENTE from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " +
                            std::to_string(numero)),
                      k.guardado);
        } else {
            try {
                ComMensagens("NovoContato", params, msgs);
                ADD_FAILURE() << "accepted";
            } catch (const dms::client::ServerError& e) {
                EXPECT_EQ(e.kind, "params");
            }
            EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where DES_CONTATO = 'Borda de 64 bits'"), antes);
        }
    }
}

}  // namespace
