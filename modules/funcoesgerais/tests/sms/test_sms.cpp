// SMS events of the general-functions module over loopback TCP, as a desktop
// client calls them, on a fresh embedded demo database: the switches, the
// contact of an event with its text from the branch's templates, the
// measures, the queue and the sends through a local HTTP gateway.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/server_settings.h"
#include "dms/testing/module_suite.h"
#include "gateway_sms.h"
#include "kdt/base64.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kFG = "TdmFuncoesGeraisServer";
// One constant feeds both the gateway's settings and the searches in
// GatewayFailuresAreRecordedWithoutTheSecret, so the value looked for in results, tables and log
// is exactly the one the server sends.
constexpr const char* kSenhaGateway = "s3nha-do-gateway";
// Stands in the argument list where the server method expects a callback. ComMensagens supplies
// the function that answers it; the sends pass the marker without one.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Shared by the whole suite, so its recorded requests and its programmed answer outlive a test. A
// test that counts requests empties them first, and one that changes the answer sets what it
// needs.
GatewaySMS* gGateway = nullptr;

// Each test gets its own client session on company 1, branch 1, with parameters, templates and one
// customer written anew. The tests act through server calls and then read the tables back with
// Texto and Conta.
class SmsTest : public dms::testing::ModuleSuite {
public:
    // The gateway starts first because its port goes into the provider's address, and the
    // environment is complete before the base suite is set up. Each provider name gives its
    // settings' key in capitals: "local" is configured by DMS_SMS_LOCAL_URL, _USER and _PASSWORD.
    static void SetUpTestSuite() {
        gGateway = new GatewaySMS();
        const std::string base = "http://127.0.0.1:" + std::to_string(gGateway->Porta());
        ::setenv("DMS_SMS_PROVIDERS", "local, fechado", 1);
        ::setenv("DMS_SMS_LOCAL_URL", (base + "/v1/sms").c_str(), 1);
        ::setenv("DMS_SMS_LOCAL_USER", "revenda1", 1);
        ::setenv("DMS_SMS_LOCAL_PASSWORD", kSenhaGateway, 1);
        // A port nobody listens on.
        ::setenv("DMS_SMS_FECHADO_URL", "http://127.0.0.1:9/sms", 1);
        ::setenv("DMS_SMS_CONNECT_TIMEOUT_MS", "500", 1);
        ::setenv("DMS_SMS_TIMEOUT_MS", "800", 1);
        ModuleSuite::SetUpTestSuite([](const std::string&) {});
    }
    static void TearDownTestSuite() {
        // The reverse of the set-up: the gateway is deleted only after the base suite has been
        // torn down, so its address stays served until then.
        ModuleSuite::TearDownTestSuite();
        delete gGateway;
        gGateway = nullptr;
    }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        c = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        // GeraContatoSMS receives neither company nor branch, so the contact's parameters and
        // templates follow these session values. A test that calls SetRevenda changes which
        // parameter row applies.
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        // The fixed "today" of the tests. Contacts are dated 15/06/2026, and a delivery message
        // falls due on 16/06/2026, whatever day the suite runs.
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"15/06/2026"});
        c->Call("TAplicacaoServer", "SetMarca", {"GM"});
        Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, ACEITA_SMS, PAIS_CELULAR, DDD_CELULAR, CELULAR) "
            "values (7001, 'Ana Maria Souza', 'S', 55, 11, 987654321) matching (CLIENTE)");
        // Many tests count whole tables or select without a key, which works only if no contact or
        // measure of an earlier test is left.
        Dml("delete from CAC_PROVIDENCIA");
        Dml("delete from CAC_CONTATO");
        Dml("delete from CAC_TEXTO_CARTA");
        // Switched off are the start of service (SMS_INICIO_OS), external orders and warranty
        // orders. Templates 10 to 14 belong to opening, completion, part, appointment and
        // delivery; quotations have their switch on but a null template. The matching clause
        // rewrites the row for every test, which undoes switches changed by an earlier one.
        Dml("update or insert into CAC_PARAMETRO (EMPRESA, REVENDA, ENVIAR_MENSAGEM_SMS, SMS_ABERTURA_OS, "
            "SMS_INICIO_OS, SMS_CONCLUSAO_OS, SMS_PECA_REQ, SMS_ORCAMENTO, SMS_AGENDA, SMS_ENTREGA_VEI, "
            "SMS_OS_INTERNA, SMS_OS_EXTERNA, SMS_OS_GARANTIA, SMS_OS_REVISAO, SMS_ABERTURA_OS_CARTA, "
            "SMS_CONCLUSAO_OS_CARTA, SMS_PECA_REQ_CARTA, SMS_AGENDA_CARTA, SMS_ENTREGA_VEI_CARTA, "
            "SMS_ORCAMENTO_CARTA, TIPO_CONTATO_SMS, SUB_TIPO_CONTATO_SMS, ORIGEM_TRAFEGO_SMS, FORMA_CONTATO_SMS, "
            "SMS_AGENDA_TEMPO, SMS_ENTREGA_HORA, PAIS_CELULAR_PADRAO) values (1, 1, 'S', 'S', 'N', 'S', 'S', "
            "'S', 'S', 'S', 'S', 'N', 'N', 'S', 10, 11, 12, 13, 14, null, 7, 8, 9, 6, 2, '09:30:00', 55) "
            "matching (EMPRESA, REVENDA)");
        Dml("insert into CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) values (1, 10, 'Sua OS <NRO OS> foi aberta')");
        Dml("insert into CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) values (1, 11, 'OS <NRO OS> concluida')");
        // Blank on purpose: the part event has a template number, 12, but no usable text, which is
        // a different refusal from having no number at all.
        Dml("insert into CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) values (1, 12, '   ')");
        // The tags cover the customer's full and first name, the model, the appointment and the
        // consultant. AppointmentTextTagsAndReminder sets up the rows that the last three are
        // drawn from.
        Dml("insert into CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) values (1, 13, "
            "'Ola <PRIMEIRO NOME CLIENTE> (<NOME CLIENTE>), seu <MODELO> esta agendado para <DTA AGENDAMENTO> "
            "com <NOME CONSULTOR>')");
        Dml("insert into CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) values (1, 14, "
            "'<NOME CLIENTE>, seu <MODELO> sera entregue por <NOME CONSULTOR>')");
    }
    void TearDown() override { c.reset(); }

    // A failed ASSERT in a helper leaves only the helper: the test is marked as failed, but its
    // next lines still run.
    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }
    // A value that is not a string comes back as its JSON text, so 3 gives "3" and a null gives
    // "null".
    std::string Texto(const std::string& sql) {
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // std::stoi throws on text that does not start with a number, so a null result ends the test
    // instead of passing for zero.
    int Conta(const std::string& sql) { return std::stoi(Texto(sql)); }
    // A call with a callback: the texts it received, each answered with resposta.
    Json ComMensagens(const std::string& metodo, Json params, std::vector<std::string>& mensagens,
                      bool resposta = true) {
        // The lambda runs while the call is still in progress, and its return value is the answer
        // the server waits for. Texts are appended to mensagens, so a caller that reuses the
        // vector must clear it before checking indexes.
        return c
            ->Call(kFG, metodo, std::move(params),
                   [&](const std::string&, const Json& v) {
                       mensagens.push_back(v.get<std::string>());
                       return Json(resposta);
                   })
            .result;
    }
    // GeraContatoSMS with the arguments an event gives.
    Json Gera(int cliente, int pais, const std::string& tipo, const std::string& tag, std::vector<std::string>& msgs,
              const std::string& tipoOS = "", int nroOS = 0, int nroContato = 0, bool perguntar = false,
              bool resposta = true, Json proposta = Json::array({0, 0, 0})) {
        // The area code and number are fixed to customer 7001's; only the country code varies. The
        // meaning of tag depends on the letter: the date and time for "G", the whole message for
        // "M". The answer in resposta matters only when the server asks something, as it does with
        // perguntar set.
        return ComMensagens("GeraContatoSMS",
                            {cliente, pais, 11, 987654321, tipo, tag, perguntar, kCallback, tipoOS, nroOS, nroContato,
                             proposta[0], proposta[1], proposta[2], 0, "", ""},
                            msgs, resposta);
    }

    // Made by SetUp and released by TearDown, so session values such as branch and brand do not
    // pass to the next test.
    std::unique_ptr<Client> c;
};

// --- switches and the customer ---------------------------------------------------

TEST_F(SmsTest, SMSConfiguradoFollowsTheEventAndOrderKindSwitches) {
    // These are the fixture's own values, restated because the table below depends on them:
    // internal on, warranty off.
    Dml("update CAC_PARAMETRO set SMS_OS_INTERNA = 'S', SMS_OS_GARANTIA = 'N' where EMPRESA = 1 and REVENDA = 1");
    // One call of SMSConfigurado for company 1: the branch, the event's letter, the letters of the
    // order kind and the expected answer.
    struct Caso {
        int revenda;
        const char* tipo;
        const char* tipoOS;
        bool esperado;
    };
    // For the order events both the event's switch and the kind's must be on. "A" with "I" passes
    // because opening and internal are on; "I" with "I" fails on the event's switch alone. "A"
    // with "IG" is false although internal is on, so one enabled letter is not enough when
    // warranty is present.
    const std::vector<Caso> casos{
        {1, "A", "I", true},    // internal switched on
        {1, "A", "IG", false},  // internal, then warranty decides
        {1, "A", "GI", false},  // the order of the letters does not matter
        {1, "A", "", false},    // no kind
        {1, "A", "R", true},    // revision
        {1, "I", "I", false},   // start of service switched off
        {1, "C", "R", true},    // completion
        {1, "P", "", true},     // part received
        {1, "O", "XYZ", true},  // the kind does not count for quotations
        {1, "S", "", false},    // insurance: switch empty
        {1, "M", "", false},    // mailing is never switched on here
        {1, "X", "", false},    // unknown letter
        {1, "", "", false},     // no letter
        {3, "P", "", false},    // branch without parameters
    };
    for (const Caso& k : casos)
        EXPECT_EQ(c->Call(kFG, "SMSConfigurado", {1, k.revenda, k.tipo, k.tipoOS}).result, k.esperado)
            << k.tipo << "/" << k.tipoOS;
    // Maintenance contracts count for brand SCA only, with the warranty switch.
    Dml("update CAC_PARAMETRO set SMS_OS_GARANTIA = 'S' where EMPRESA = 1 and REVENDA = 1");
    // The warranty switch is now on, yet "C" still gives false, because the session's brand is GM.
    EXPECT_EQ(c->Call(kFG, "SMSConfigurado", {1, 1, "A", "C"}).result, false);
    c->Call("TAplicacaoServer", "SetMarca", {"SCA"});
    EXPECT_EQ(c->Call(kFG, "SMSConfigurado", {1, 1, "A", "C"}).result, true);
    // The contract letter also counts when combined: internal and warranty are both on here.
    EXPECT_EQ(c->Call(kFG, "SMSConfigurado", {1, 1, "A", "IC"}).result, true);
}

TEST_F(SmsTest, SMSClienteGivesThePhoneOnlyOfACustomerWhoTakesSMS) {
    // This customer has a complete phone, so a false answer can only come from ACEITA_SMS being
    // 'N'.
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, ACEITA_SMS, PAIS_CELULAR, DDD_CELULAR, CELULAR) "
        "values (7002, 'Bruno Lima', 'N', 55, 21, 912345678) matching (CLIENTE)");
    // The 1, 2 and 3 are placeholders for the country code, area code and number, which the server
    // returns through the same parameters. On true they are replaced by the stored phone; on false
    // they must come back untouched, which shows that no part of it was handed out.
    auto r = c->Call(kFG, "SMSCliente", {7001, 1, 2, 3});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[1], 55);
    EXPECT_EQ(r.params[2], 11);
    EXPECT_EQ(r.params[3], 987654321);
    r = c->Call(kFG, "SMSCliente", {7002, 1, 2, 3});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[1], 1);
    EXPECT_EQ(r.params[2], 2);
    EXPECT_EQ(r.params[3], 3);
    // A branch that does not send SMS: no customer takes them.
    Dml("update CAC_PARAMETRO set ENVIAR_MENSAGEM_SMS = 'N' where EMPRESA = 1 and REVENDA = 1");
    // Customer 7001 accepted a moment ago, so the refusal now comes from the branch's general
    // switch.
    r = c->Call(kFG, "SMSCliente", {7001, 1, 2, 3});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[1], 1);
}

// --- the contact of an event ------------------------------------------------------------

TEST_F(SmsTest, OpeningContactCarriesTheTemplateTextAndTheBranchDefaults) {
    // Links user 1 to a salesperson of department 5, which is where the contact's DEPARTAMENTO
    // comes from.
    Dml("update or insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, DEPARTAMENTO) values "
        "(1, 1, 801, 'Carlos Vendas', 1, 5) matching (EMPRESA, REVENDA, VENDEDOR)");
    std::vector<std::string> msgs;
    // Country code 0: the branch's default.
    EXPECT_EQ(Gera(7001, 0, "A", "4711", msgs, "I", 4711), true);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 1);
    // Joining with a null gives null in this SQL, so the comparison also proves that each listed
    // column is filled. After the order number come 7, 8, 6 and 9 from the branch's parameters,
    // then user 1 three times; the phone starts with 55 although the call passed 0.
    EXPECT_EQ(Texto("select DES_CONTATO || '|' || SITUACAO || '|' || ATIVO_PASSIVO || '|' || DEPARTAMENTO || '|' || "
                    "NRO_OS || '|' || TIPO_CONTATO || '|' || SUB_TIPO_CONTATO || '|' || FORMA_CONTATO || '|' || "
                    "ORIGEM_TRAFEGO || '|' || USUARIO_ABRIU || '|' || USUARIO_ENCAMINHADO || '|' || "
                    "USUARIO_ENCAMINHADO_ORIGINAL || '|' || CLIENTE || '|' || ORIGEM || '|' || FORMA_CADASTRO || '|' "
                    "|| PAIS_CELULAR_SMS || '|' || DDD_CELULAR_SMS || '|' || CELULAR_SMS || '|' || TIPO_SMS "
                    "from CAC_CONTATO"),
              "Sua OS 4711 foi aberta|A|P|5|4711|7|8|6|9|1|1|1|7001|A|A|55|11|987654321|A");
    // Columns that must stay null are tested apart, because one of them in the joined text above
    // would make all of it null.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where STATUS_SMS is null and CHASSI is null and "
                    "TIPO_REVISAO_SERVICO is null and CONTATO_ORIGEM_SMS is null and "
                    "cast(DTA_CONTATO as date) = date '2026-06-15'"),
              1);
    // Removed so that user 1 is not tied to this salesperson in later tests.
    Dml("delete from FAT_VENDEDOR where VENDEDOR = 801");
}

TEST_F(SmsTest, MissingParametersTemplateOrAnswerWriteNothing) {
    std::vector<std::string> msgs;
    // A letter whose template number is empty.
    EXPECT_EQ(Gera(7001, 55, "O", "123", msgs), false);
    // ASSERT rather than EXPECT, since the next line indexes the vector and must not run when it
    // is empty.
    ASSERT_EQ(msgs.size(), 1u);
    // A message is the dialog's kind, the separator "#$#" and the text, with the event's name in
    // brackets. Here the quotation's template number is null, so the complaint is about
    // parameters, not about a missing template.
    EXPECT_EQ(msgs[0],
              "mtWarning#$#Parâmetros não informados para o tipo de mensagem SMS selecionado [Orçamento] "
              "(Parâmetros Brivanto).");
    // A template that is blank.
    msgs.clear();
    EXPECT_EQ(Gera(7001, 55, "P", "Filtro de óleo", msgs), false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0],
              "mtWarning#$#Carta não cadastrada para o tipo de mensagem SMS selecionado [Recebimento de Peça "
              "Requisitada].");
    // A branch without parameters.
    msgs.clear();
    // Branch 3 has no parameter row, so even an opening, which has a template in branch 1, is
    // reported as lacking parameters.
    c->Call("TAplicacaoServer", "SetRevenda", {3});
    EXPECT_EQ(Gera(7001, 55, "A", "1", msgs, "I"), false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0],
              "mtWarning#$#Parâmetros não informados para o tipo de mensagem SMS selecionado [Abertura de O.S.] "
              "(Parâmetros Brivanto).");
    c->Call("TAplicacaoServer", "SetRevenda", {1});
    // The question refused.
    msgs.clear();
    // With perguntar true and the answer false, the question is the only message and the method
    // returns false.
    EXPECT_EQ(Gera(7001, 55, "A", "77", msgs, "R", 77, 0, true, false), false);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], "mtConfirmation#$#Enviar mensagem SMS [Abertura de O.S.] ao cliente? - Revisão");
    // No letter.
    EXPECT_EQ(Gera(7001, 55, "", "x", msgs), false);
    // Covers all five attempts above, including the refused question: none of them may leave a
    // contact behind.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 0);
}

TEST_F(SmsTest, QuestionsNameTheEventAndKind) {
    struct Caso {
        const char* tipo;
        const char* tipoOS;
        const char* pergunta;
    };
    // The kind follows the question only for order events: "G" with "I" gets no suffix. A kind may
    // arrive in quotes, as 'E' does, and is still recognised. External orders are switched off in
    // the parameters, yet this contact is created: GeraContatoSMS does not repeat the check that
    // SMSConfigurado makes.
    const std::vector<Caso> casos{
        {"C", "'E'", "mtConfirmation#$#Enviar mensagem SMS [Conclusão de O.S.] ao cliente? - Externa"},
        {"A", "", "mtConfirmation#$#Enviar mensagem SMS [Abertura de O.S.] ao cliente?"},
        {"G", "I", "mtConfirmation#$#Enviar mensagem SMS [Agendamento da Oficina] ao cliente?"},
        {"M", "", "mtConfirmation#$#Confirma geração da mensagem SMS?"},
    };
    // Raised before each use, so the cases have orders 901, 902 and so on, and the limit of one
    // completion message per order cannot interfere.
    int os = 900;
    for (const Caso& k : casos) {
        std::vector<std::string> msgs;
        EXPECT_EQ(Gera(7001, 55, k.tipo, "01/01/2020 10:00", msgs, k.tipoOS, ++os, 0, true, true), true) << k.tipo;
        ASSERT_EQ(msgs.size(), 1u) << k.tipo;
        EXPECT_EQ(msgs[0], k.pergunta);
    }
}

// The second completion for order 5001 returns false without any message, so a caller learns of
// the duplicate only from the result. The limit is per order: 5002 still goes through, which
// leaves two contacts.
TEST_F(SmsTest, OneCompletionSMSPerServiceOrder) {
    std::vector<std::string> msgs;
    EXPECT_EQ(Gera(7001, 55, "C", "5001", msgs, "I", 5001), true);
    EXPECT_EQ(Gera(7001, 55, "C", "5001", msgs, "I", 5001), false);
    EXPECT_EQ(Gera(7001, 55, "C", "5002", msgs, "I", 5002), true);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where TIPO_SMS = 'C'"), 2);
    EXPECT_EQ(Texto("select DES_CONTATO from CAC_CONTATO where NRO_OS = 5001"), "OS 5001 concluida");
}

// Letter "M" uses no template, and its text is not searched for tags: <NOME CLIENTE> reaches the
// table unreplaced.
TEST_F(SmsTest, MailingWritesTheGivenTextAsItIs) {
    std::vector<std::string> msgs;
    EXPECT_EQ(Gera(7001, 55, "M", "Promoção <NOME CLIENTE>!", msgs), true);
    EXPECT_EQ(Texto("select DES_CONTATO from CAC_CONTATO"), "Promoção <NOME CLIENTE>!");
}

TEST_F(SmsTest, AppointmentTextTagsAndReminder) {
    // The rows form the chain behind the tags. Contact 3001 leads to the chassis and to
    // salesperson 802; the chassis leads to model ONX and its description. Breaking one link
    // changes the expected text.
    Dml("update or insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO) values (1, 'ONX', 'Onix Plus') "
        "matching (EMPRESA, MODELO)");
    Dml("update or insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, REVENDA) values "
        "(1, '9BGKS48U0LG000001', 'ONX', 1) matching (EMPRESA, CHASSI)");
    Dml("update or insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values "
        "(7001, '9BGKS48U0LG000001', 'S') matching (CLIENTE, CHASSI)");
    Dml("update or insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME) values (1, 1, 802, 'Roberto "
        "Consultor') matching (EMPRESA, REVENDA, VENDEDOR)");
    Dml("update or insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI, VENDEDOR_AGENDADO) values "
        "(1, 1, 3001, '9BGKS48U0LG000001', 802) matching (EMPRESA, REVENDA, CONTATO)");
    std::vector<std::string> msgs;
    // An appointment the next day at 14:00, reminder 2 hours before.
    EXPECT_EQ(Gera(7001, 55, "G", "16/06/2026 14:00", msgs, "", 0, 3001), true);
    EXPECT_TRUE(msgs.empty());
    // Model and consultant are cut to their first word, "Onix Plus" to "Onix" and "Roberto
    // Consultor" to "Roberto", while <NOME CLIENTE> keeps the full name.
    const std::string texto = "Ola Ana (Ana Maria Souza), seu Onix esta agendado para 16/06/2026 14:00 com Roberto";
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 2);
    // The two contacts differ in date: the message itself is due on the processing date, the
    // reminder at 14:00 less the 2 of SMS_AGENDA_TEMPO, so 12:00 on the 16th.
    EXPECT_EQ(Texto("select DES_CONTATO from CAC_CONTATO where cast(DTA_CONTATO as date) = date '2026-06-15'"), texto);
    EXPECT_EQ(Texto("select DES_CONTATO from CAC_CONTATO where DTA_CONTATO = timestamp '2026-06-16 12:00:00'"),
              "Lembrete: " + texto);
    // Both carry the originating contact.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO_ORIGEM_SMS = 3001 and TIPO_SMS = 'G'"), 2);

    // An appointment already past gives no reminder.
    Dml("delete from CAC_CONTATO");
    // 14/06 lies before the processing date, so only the message itself is written.
    EXPECT_EQ(Gera(7001, 55, "G", "14/06/2026 10:00", msgs), true);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 1);
}

TEST_F(SmsTest, DeliveryIsDueTheNextDayAtTheDeliveryHour) {
    // A delivery finds its data through the proposal: key 1, 1, 44 gives vehicle N06001, the
    // vehicle gives model TRK, and the row's user 1 gives the consultant.
    Dml("update or insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO) values (1, 'TRK', 'Tracker Premier') "
        "matching (EMPRESA, MODELO)");
    Dml("update or insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO) values (1, 'N06001', 'TRK') "
        "matching (EMPRESA, VEICULO)");
    Dml("update or insert into VEI_AGENDA_ENTREGA (EMPRESA, REVENDA, PROPOSTA, USUARIO, VEICULO) values "
        "(1, 1, 44, 1, 'N06001') matching (EMPRESA, REVENDA, PROPOSTA)");
    // The user belongs to the demo database, so the name is read instead of being written into the
    // test.
    const std::string usuario = Texto("select NOME from GER_USUARIO where USUARIO = 1");
    // With no space in the name, find returns npos and substr keeps the whole name.
    const std::string primeiro = usuario.substr(0, usuario.find(' '));
    std::vector<std::string> msgs;
    // Due on 15/06 plus one day, at the 09:30 of SMS_ENTREGA_HORA. The query below selects by that
    // exact time, so a contact with another date would not be found.
    EXPECT_EQ(Gera(7001, 55, "T", "", msgs, "", 0, 0, false, true, Json::array({1, 1, 44})), true);
    EXPECT_EQ(Texto("select DES_CONTATO from CAC_CONTATO where DTA_CONTATO = timestamp '2026-06-16 09:30:00'"),
              "Ana, seu Tracker sera entregue por " + primeiro);
}

// --- measures ----------------------------------------------------------------------

TEST_F(SmsTest, MeasuresAreNumberedPerContact) {
    std::vector<std::string> msgs;
    ASSERT_EQ(Gera(7001, 55, "M", "Texto", msgs), true);
    // Needs no condition because SetUp emptied the table and only one contact has been written
    // since.
    const int contato = Conta("select CONTATO from CAC_CONTATO");
    EXPECT_EQ(ComMensagens("GravaProvidenciaEmail",
                           {1, 1, contato, 0, 0, 4, "15/06/2026 10:20:00", "E-mail enviado", kCallback}, msgs),
              true);
    // The fifth argument names the user: 3 is stored as both USUARIO and USUARIO_ENCAMINHADO,
    // while the 0 in the call before gives the session's user 1.
    EXPECT_EQ(ComMensagens("GravaProvidenciaEmail",
                           {1, 1, contato, 0, 3, 4, "15/06/2026 10:25:00", "Segundo e-mail", kCallback}, msgs),
              true);
    EXPECT_EQ(ComMensagens("GravaProvidenciaSMS",
                           {1, 1, contato, 0, 55, 21, 912345678, 6, "15/06/2026 10:30:00", "Seu carro esta pronto", "R",
                            kCallback},
                           msgs),
              true);
    EXPECT_TRUE(msgs.empty());
    // Each measure becomes one group in the order of its number, which runs 1, 2, 3 across e-mail
    // and SMS alike. The coalesce calls turn nulls into "-": the e-mails have no phone, and the
    // SMS has neither POSSIBILIDADE_FECHAR nor AGENDA_TIPO_PROV.
    EXPECT_EQ(Texto("select list(PROVIDENCIA || ':' || USUARIO || ':' || USUARIO_ENCAMINHADO || ':' || "
                    "ATIVO_PASSIVO || ':' || TIPO_PROVIDENCIA || SUB_TIPO_PROVIDENCIA || ':' || "
                    "coalesce(cast(POSSIBILIDADE_FECHAR as varchar(5)), '-') || ':' || coalesce(AGENDA_TIPO_PROV, '-') "
                    "|| ':' || "
                    "coalesce(PAIS_CELULAR_SMS || DDD_CELULAR_SMS || CELULAR_SMS || TIPO_SMS, '-'), ' ') from "
                    "(select * from CAC_PROVIDENCIA order by PROVIDENCIA)"),
              "1:1:1:A:CN:0:M:- 2:3:3:A:CN:0:M:- 3:1:1:P:CN:-:-:5521912345678R");
    EXPECT_EQ(Conta("select count(*) from CAC_PROVIDENCIA where DTA_PROVIDENCIA = timestamp '2026-06-15 10:30:00'"), 1);
    // A text too long for the column is a write error: told, answered False.
    msgs.clear();
    EXPECT_EQ(ComMensagens("GravaProvidenciaSMS",
                           {1, 1, contato, 0, 55, 21, 912345678, 6, "15/06/2026 10:40:00", std::string(2100, 'x'), "R",
                            kCallback},
                           msgs),
              false);
    ASSERT_EQ(msgs.size(), 1u);
    // rfind with position 0 tests only the beginning, because the database's own error text
    // follows and is not fixed here.
    EXPECT_EQ(msgs[0].rfind("mtError#$#Erro ao gravar o providência de SMS\r\nErro ocorrido: \r\n", 0), 0u) << msgs[0];
    // Still the three from before: the failed write left no row.
    EXPECT_EQ(Conta("select count(*) from CAC_PROVIDENCIA"), 3);
}

TEST_F(SmsTest, ContactsJoinTheCallersTransaction) {
    // Without an open transaction the rollback below would prove nothing, so the test stops here
    // if it cannot start one.
    ASSERT_EQ(c->Call("TdmConexaoServer", "IniciaTransacao").result, true);
    std::vector<std::string> msgs;
    // A future appointment writes two rows, message and reminder, so the test also shows that
    // neither is committed on its own.
    EXPECT_EQ(Gera(7001, 55, "G", "20/06/2026 14:00", msgs), true);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 2);
    ASSERT_EQ(c->Call("TdmConexaoServer", "RollbackTransacao").result, true);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 0);
}

// --- the queue and the sends ------------------------------------------------------------

TEST_F(SmsTest, QueueOffersContactsAndMeasuresNotYetSent) {
    std::vector<std::string> msgs;
    ASSERT_EQ(Gera(7001, 55, "M", "Primeiro", msgs), true);
    const int contato = Conta("select CONTATO from CAC_CONTATO");
    ASSERT_EQ(
        ComMensagens("GravaProvidenciaSMS",
                     {1, 1, contato, 0, 55, 21, 912345678, 6, "15/06/2026 10:30:00", "Medida", "R", kCallback}, msgs),
        true);
    // The first statement: no customer number, the parts joined as numbers.
    auto fila = c->GetRecords(kFG, "dspEnviaSMS", {{"Empresa", 1}, {"Revenda", 1}});
    std::vector<std::string> nomes;
    for (const auto& f : fila.fields) nomes.push_back(f.name);
    EXPECT_EQ(nomes, (std::vector<std::string>{"EMPRESA", "REVENDA", "CONTATO", "SMS", "PAIS_CELULAR_SMS",
                                               "DDD_CELULAR_SMS", "CELULAR_SMS", "DESTINO_SMS", "STATUS_SMS",
                                               "TIPO_SMS", "NOME", "DATA", "PROVIDENCIA", "ORIGEM", "DES_ORIGEM"}));
    ASSERT_EQ(fila.rows.size(), 2u);
    // Column 7 is DESTINO_SMS: 55, 11 and 987654321 in one string, without separators.
    EXPECT_EQ(std::get<std::string_view>(fila.rows[0][7]), "5511987654321");
    EXPECT_EQ(std::get<std::string_view>(fila.rows[0][14]), "Contato");
    EXPECT_EQ(std::get<std::string_view>(fila.rows[1][14]), "Providência");

    // Changes the statement behind dspEnviaSMS for this session. CLIENTE is inserted as the fourth
    // column and GRAVA is added at the end, so the indexes after CONTATO move up by one:
    // DESTINO_SMS goes from 7 to 8.
    c->Call(kFG, "SetSQLsdsEnviaSMS");
    fila = c->GetRecords(kFG, "dspEnviaSMS", {{"Empresa", 1}, {"Revenda", 1}});
    nomes.clear();
    for (const auto& f : fila.fields) nomes.push_back(f.name);
    EXPECT_EQ(nomes,
              (std::vector<std::string>{"EMPRESA", "REVENDA", "CONTATO", "CLIENTE", "SMS", "PAIS_CELULAR_SMS",
                                        "DDD_CELULAR_SMS", "CELULAR_SMS", "DESTINO_SMS", "STATUS_SMS", "TIPO_SMS",
                                        "NOME", "DATA", "PROVIDENCIA", "ORIGEM", "DES_ORIGEM", "GRAVA"}));
    ASSERT_EQ(fila.rows.size(), 2u);
    EXPECT_EQ(std::get<std::string_view>(fila.rows[0][8]), "5511987654321");
    EXPECT_EQ(std::get<std::string_view>(fila.rows[1][8]), "5521912345678");
    // A contact sent leaves the queue; so does one without a phone.
    Dml("update CAC_CONTATO set STATUS_SMS = 'E'");
    fila = c->GetRecords(kFG, "dspEnviaSMS", {{"Empresa", 1}, {"Revenda", 1}});
    ASSERT_EQ(fila.rows.size(), 1u);
    // In this layout column 14 is ORIGEM, no longer DES_ORIGEM, hence the letter instead of the
    // word. The remaining row is the measure, whose own status is still empty although its contact
    // is marked as sent.
    EXPECT_EQ(std::get<std::string_view>(fila.rows[0][14]), "P");
}

TEST_F(SmsTest, EnviaSMSPostsToTheProvidersGatewayAndRecordsTheOutcome) {
    std::vector<std::string> msgs;
    ASSERT_EQ(Gera(7001, 55, "M", "Sua revisão está agendada", msgs), true);
    const int contato = Conta("select CONTATO from CAC_CONTATO");
    // Requests left by other tests would upset the counts and the index 0 used below.
    gGateway->Limpa();
    gGateway->Responde(200, R"({"id":"ABC-123","status":"queued"})");
    // The provider is written "Local", "LOCAL" and "local" in this test, and each form finds the
    // same settings.
    const Json r = c->Call(kFG, "EnviaSMS", {1, 1, contato, "Local", kCallback}).result;
    ASSERT_TRUE(r.is_string());
    EXPECT_NE(r.get<std::string>().find("ABC-123"), std::string::npos) << r;
    const auto pedidos = gGateway->Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].metodo, "POST");
    EXPECT_EQ(pedidos[0].caminho, "/v1/sms");
    // HTTP Basic authentication: the Base64 form of user, colon and password.
    EXPECT_EQ(pedidos[0].autorizacao, "Basic " + kdt::Base64Encode(std::string("revenda1:") + kSenhaGateway));
    const Json corpo = Json::parse(pedidos[0].corpo);
    EXPECT_EQ(corpo["destino"], "5511987654321");
    EXPECT_EQ(corpo["mensagem"], "Sua revisão está agendada");
    // Company, branch and contact joined by dots, so the reference identifies the row.
    EXPECT_EQ(corpo["referencia"], "1.1." + std::to_string(contato));
    // After a send, STATUS_SMS is 'E' and the SMS column holds the gateway's id, not the message
    // text.
    EXPECT_EQ(Texto("select STATUS_SMS || '|' || SMS from CAC_CONTATO"), "E|ABC-123");
    // Sent once: a second call sends nothing.
    c->Call(kFG, "EnviaSMS", {1, 1, contato, "LOCAL", kCallback});
    EXPECT_EQ(gGateway->Pedidos().size(), 1u);

    // A measure.
    ASSERT_EQ(
        ComMensagens("GravaProvidenciaSMS",
                     {1, 1, contato, 0, 55, 21, 912345678, 6, "15/06/2026 10:30:00", "Medida", "R", kCallback}, msgs),
        true);
    // A 201 counts as success just like 200, and an id given as a number is stored as the text
    // "77".
    gGateway->Responde(201, R"({"id":77})");
    c->Call(kFG, "EnviaSMSProvidencia", {1, 1, contato, 1, "local", kCallback});
    ASSERT_EQ(gGateway->Pedidos().size(), 2u);
    // A measure goes to its own phone, not to that of the contact it belongs to.
    EXPECT_EQ(Json::parse(gGateway->Pedidos()[1].corpo)["destino"], "5521912345678");
    EXPECT_EQ(Texto("select STATUS_SMS || '|' || SMS from CAC_PROVIDENCIA"), "E|77");
}

TEST_F(SmsTest, GatewayFailuresAreRecordedWithoutTheSecret) {
    std::vector<std::string> msgs;
    // One contact per kind of failure, since each send records its outcome on its contact.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Gera(7001, 55, "M", "Falha " + std::to_string(i), msgs), true);
    // The second number is taken as the lowest plus one, which relies on the contacts of this loop
    // being numbered without a gap.
    const std::vector<int> contatos{Conta("select min(CONTATO) from CAC_CONTATO"),
                                    Conta("select min(CONTATO) + 1 from CAC_CONTATO"),
                                    Conta("select max(CONTATO) from CAC_CONTATO")};
    // A refusal whose text echoes the secret.
    gGateway->Responde(500, std::string(R"({"erro":"senha )") + kSenhaGateway + R"( recusada"})");
    std::string r = c->Call(kFG, "EnviaSMS", {1, 1, contatos[0], "local", kCallback}).result.get<std::string>();
    // A failed send is not an exception: the call returns a text that names the HTTP status, with
    // the password taken out even though the gateway repeated it.
    EXPECT_NE(r.find("HTTP 500"), std::string::npos) << r;
    EXPECT_EQ(r.find(kSenhaGateway), std::string::npos) << r;
    // A gateway slower than the time-out: the send is recorded as failed
    // (counted below), where a wait for the late answer would record it sent.
    gGateway->Responde(200, R"({"id":"tarde"})", 2000);
    r = c->Call(kFG, "EnviaSMS", {1, 1, contatos[1], "local", kCallback}).result.get<std::string>();
    EXPECT_EQ(r.find("tarde"), std::string::npos) << r;
    // Restores the answer the gateway was constructed with, so that later sends get no delayed
    // one.
    gGateway->Responde(200, R"({"id":"MSG-1"})");
    // A gateway nobody listens on.
    r = c->Call(kFG, "EnviaSMS", {1, 1, contatos[2], "fechado", kCallback}).result.get<std::string>();
    EXPECT_NE(r.find("não enviado"), std::string::npos) << r;
    // The prefix has a colon and is looked for in the SMS column, so the message texts "Falha 0"
    // to "Falha 2" cannot satisfy it.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where STATUS_SMS = 'F' and SMS starting with 'Falha: '"), 3);
    EXPECT_EQ(Conta(std::string("select count(*) from CAC_CONTATO where SMS containing '") + kSenhaGateway + "'"), 0);

    // An unknown provider or contact is refused and nothing is written.
    Dml("update CAC_CONTATO set STATUS_SMS = null, SMS = null");
    // Unlike a gateway failure, a wrong provider or contact raises an error at the client. The
    // outcomes were cleared just above, so the count after these calls shows that neither wrote a
    // status.
    EXPECT_THROW(c->Call(kFG, "EnviaSMS", {1, 1, contatos[0], "outro", kCallback}), ServerError);
    EXPECT_THROW(c->Call(kFG, "EnviaSMS", {1, 1, 999999, "local", kCallback}), ServerError);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where STATUS_SMS is not null"), 0);

    // The server log never holds the secret.
    std::ifstream log(Home().LogFile(Server().Port()));
    std::stringstream conteudo;
    conteudo << log.rdbuf();
    EXPECT_EQ(conteudo.str().find(kSenhaGateway), std::string::npos);
}

TEST_F(SmsTest, GatewaySettingsAreChecked) {
    // Load reads the environment at the moment of the call, so settings can be tried out here
    // without restarting the suite's server.
    const dms::ServerSettings lidas = dms::ServerSettings::Load(Home().path(), "");
    ASSERT_EQ(lidas.smsGateways.size(), 2u);
    EXPECT_EQ(lidas.smsGateways.at("LOCAL").user, "revenda1");
    // User is optional: this provider was given only an address.
    EXPECT_EQ(lidas.smsGateways.at("FECHADO").user, "");
    EXPECT_EQ(lidas.smsConnectTimeoutMs, 500);
    EXPECT_EQ(lidas.smsTimeoutMs, 800);
    // A name that cannot form a setting's key, and a provider without address.
    for (const char* provedores : {"local,sem-nome", "local,outro"}) {
        ::setenv("DMS_SMS_PROVIDERS", provedores, 1);
        // The hyphen in "sem-nome" cannot be part of a key, and "outro" has no DMS_SMS_OUTRO_URL.
        // One bad name rejects the whole list, although "local" is valid.
        EXPECT_THROW(dms::ServerSettings::Load(Home().path(), ""), std::runtime_error) << provedores;
    }
    ::setenv("DMS_SMS_PROVIDERS", "local, fechado", 1);
    ::setenv("DMS_SMS_TIMEOUT_MS", "0", 1);
    // The provider list is valid again by now, so the zero time-out is the only reason left for
    // the error.
    EXPECT_THROW(dms::ServerSettings::Load(Home().path(), ""), std::runtime_error);
    ::setenv("DMS_SMS_TIMEOUT_MS", "800", 1);
}

}  // namespace
