// The two GM messages posted to a local server playing the OSS service for GM
// (SOAP action, envelope, the JSON records, the failure document, a SOAP
// fault, no address), and the GM chassis check against a VIN pattern table.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../src/gm/oss_gm_classes.h"
#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/servidor_http_local.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using dms::testing::ServidorHttpLocal;
using Json = nlohmann::json;

// SetUp opens the session with this module name and the calls to the module address it by the same
// constant, so the two cannot drift apart.
constexpr const char* kOficina = "TdmOficinaServer";

// Pattern groups of model year 2024: "A" decodes positions 6 and 7 as one
// row, "B" as two; "C" holds only a first row. Models of a GM and a Ford
// family.
const std::vector<std::string> kFixture{
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'A', '1 - 3', '9BG')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'A', '4 - 5', 'KS')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'A', '6 - 7', '48')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'A', '8', 'U')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'A', '10', 'R')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'A', '11', 'B')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'B', '1 - 3', '9BG')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'B', '4 - 5', 'JT')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'B', '6', '7')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'B', '7', '5')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'B', '8', 'C')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'B', '10', 'R')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'B', '11', 'G')",
    "insert into GMC_PADRAO_VIN (ANO, TIPO, DIGITO, COD_ITEM) values (2024, 'C', '1 - 3', '8AG')",
    "insert into VEI_FAMILIA (EMPRESA, FAMILIA, MARCA) values (1, 9201, 'GM')",
    "insert into VEI_FAMILIA (EMPRESA, FAMILIA, MARCA) values (1, 9202, 'FORD')",
    "insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO, FAMILIA) values (1, 'ONIX-GM', 'Onix', 9201)",
    "insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO, FAMILIA) values (1, 'KA-FORD', 'Ka', 9202)",
};

// The body goes in as raw XML. A caller that wants markup to arrive as text must escape it first.
std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" +
           body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
// The wrapper element repeats the operation name, giving EnviaAgendamentoResponse for
// EnviaAgendamento. texto is not escaped here, so markup meant as the content of return has to
// come in as entities.
std::string Retorno(const std::string& operacao, const std::string& texto) {
    return Envelope("<NS1:" + operacao + "Response xmlns:NS1=\"urn:VeskOssGMIntf-IVeskOssGM\"><return>" + texto +
                    "</return></NS1:" + operacao + "Response>");
}

// The XML text unescaped (the entities the envelope uses).
std::string Desescapa(std::string s) {
    // The ampersand entity must come last. Replaced earlier, it would turn &amp;lt; into &lt; and
    // a later pass into <, although the sender meant the literal text &lt;.
    for (const auto& [de, para] : std::vector<std::pair<std::string, std::string>>{
             {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        // The search resumes behind the inserted text, so a fresh & is not read again as the start
        // of an entity: &amp;amp; gives &amp; and stops there.
        for (std::size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + para.size()))
            s.replace(p, de.size(), para);
    }
    return s;
}

class GmTest : public dms::testing::ModuleSuite {
public:
    // The pattern and model rows are inserted once for the suite. What changes from test to test,
    // the session and the address, is set in SetUp.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    void SetUp() override {
        c_ = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        // The address row below is stored for company 1, branch 1, the pair selected here. The
        // messages carry branch 2 and are still expected to reach the server, so the branch in the
        // arguments must not decide which address is used.
        c_->Call("TAplicacaoServer", "SetEmpresa", {1});
        c_->Call("TAplicacaoServer", "SetRevenda", {1});
        // The blanks around the address are deliberate: the first message test runs with them and
        // still expects the exact request path.
        Endereco(fmt::format("  http://127.0.0.1:{}/soap/IVeskOssGM  ", http_.Porta()));
        // The server outlives each test, so requests left by an earlier one would upset the counts
        // of the next.
        http_.Limpa();
    }
    // A later call replaces the address, since the statement matches on company and branch. A
    // failed ASSERT leaves only this function, and the calling test goes on. The text is placed
    // between single quotes in the SQL, so it must not contain one.
    void Endereco(const std::string& url) {
        ASSERT_TRUE(RunDml(*c_, "update or insert into GMC_PARAMETRO (EMPRESA, REVENDA, URL_OSS_TESSAL) values (1, 1, '" +
                                    url + "') matching (EMPRESA, REVENDA)"));
    }
public:
    // Public because the first test takes the address of this method as a GmTest member. A TEST_F
    // body belongs to a derived class, which may not form such a pointer to a protected member of
    // its base. The & in the action text exercises the XML escaping.
    bool Agendamento() {
        return c_->Call(kOficina, "EnviaAgendamentoOssGM", {1, 2, 6101, "Agendar & confirmar"}).result.get<bool>();
    }
    bool Conversao() {
        return c_->Call(kOficina, "EnviaConversaoOsOssGM", {1, 2, 6101, 77, "15/12/2026"}).result.get<bool>();
    }

protected:

    static ServidorHttpLocal http_;
    std::unique_ptr<Client> c_;
};

ServidorHttpLocal GmTest::http_;

TEST_F(GmTest, BothMessagesPostTheirJsonRecordUnderTheirSoapAction) {
    struct Caso {
        const char* operacao;
        // A member pointer lets one loop drive both messages through the same checks; it is called
        // on the running fixture.
        bool (GmTest::*envia)();
        const char* json;
    };
    const std::vector<Caso> casos{
        {"EnviaAgendamento", &GmTest::Agendamento,
         R"({"contato":6101,"empresa":1,"revenda":2,"acao":"Agendar & confirmar"})"},
        {"EnviaConversaoOS", &GmTest::Conversao,
         R"({"numeroOS":77,"contato":6101,"empresa":1,"revenda":2,"dataEmissao":"15/12/2026"})"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.operacao);
        // The previous round sent two requests, the accepted and the refused one. Without clearing
        // them the count of one below would fail.
        http_.Limpa();
        http_.Responde(200, Retorno(caso.operacao, "OK"));
        EXPECT_TRUE((this->*caso.envia)());
        const auto pedidos = http_.Pedidos();
        // Fatal on purpose, because the next line indexes the first request.
        ASSERT_EQ(pedidos.size(), 1u);
        const auto& p = pedidos[0];
        EXPECT_EQ(p.metodo, "POST");
        EXPECT_EQ(p.caminho, "/soap/IVeskOssGM");
        // The double quotes are part of the header value, around the namespace, # and operation
        // name.
        EXPECT_EQ(p.Cabecalho("SOAPAction"), std::string("\"urn:VeskOssGMIntf-IVeskOssGM#") + caso.operacao + "\"");
        EXPECT_EQ(p.Cabecalho("Content-Type"), "text/xml; charset=utf-8");
        const std::string abre = std::string("<NS1:") + caso.operacao +
                                 " xmlns:NS1=\"urn:VeskOssGMIntf-IVeskOssGM\"><Parametros xsi:type=\"xsd:string\">";
        const std::size_t inicio = p.corpo.find(abre);
        ASSERT_NE(inicio, std::string::npos) << p.corpo;
        const std::size_t fim = p.corpo.find("</Parametros>", inicio);
        ASSERT_NE(fim, std::string::npos);
        // The slice runs from the end of the opening tag to the closing tag. The record is
        // compared as text, so the order of the keys and the absence of spaces count too.
        EXPECT_EQ(Desescapa(p.corpo.substr(inicio + abre.size(), fim - inicio - abre.size())), caso.json);

        // The service's failure document, anywhere in the reply, answers False.
        http_.Responde(200, Retorno(caso.operacao, "&lt;BODFailureMessage&gt;recusado&lt;/BODFailureMessage&gt;"));
        // The HTTP status is again 200, so the False can only come from the text of the reply.
        EXPECT_FALSE((this->*caso.envia)());
    }
}

TEST_F(GmTest, NoAddressSendsNothingAndFaultsReachTheClient) {
    // An address of blanks counts as none: both calls answer True and nothing is posted.
    Endereco("   ");
    EXPECT_TRUE(Agendamento());
    EXPECT_TRUE(Conversao());
    EXPECT_TRUE(http_.Pedidos().empty());

    Endereco(fmt::format("http://127.0.0.1:{}/soap/IVeskOssGM", http_.Porta()));
    // The fault arrives with status 200, so it has to be recognised in the body.
    http_.Responde(200, Envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Contato "
                                 "inexistente</faultstring></SOAP-ENV:Fault>"));
    try {
        Agendamento();
        // Reached only if the call returns normally. The try block is used instead of EXPECT_THROW
        // because the fault text must be checked as well.
        ADD_FAILURE() << "the fault did not reach the client";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("Contato inexistente"), std::string::npos) << e.what();
    }
    // Here the body is no XML at all, and the call must still end in a ServerError.
    http_.Responde(500, "falhou");
    EXPECT_THROW(Conversao(), ServerError);
}

TEST(OssGmRecords, JsonTextComesBackAsTheSameRecord) {
    using dms::oficina::gm::TDadosAgendamentoClass;
    using dms::oficina::gm::TDadosConversaoOSClass;
    TDadosConversaoOSClass c;
    c.NumeroOS = 77;
    c.Contato = 6101;
    c.Empresa = 1;
    // A fraction must survive as 2.5, while the posted records above expect a whole branch number
    // as plain 2.
    c.Revenda = 2.5;
    c.DataEmissao = "15/12/2026";
    EXPECT_EQ(c.ToJsonString(),
              R"({"numeroOS":77,"contato":6101,"empresa":1,"revenda":2.5,"dataEmissao":"15/12/2026"})");
    const auto d = TDadosConversaoOSClass::FromJsonString(c.ToJsonString());
    EXPECT_EQ(d->ToJsonString(), c.ToJsonString());
    const auto a = TDadosAgendamentoClass::FromJsonString(R"({"contato":5,"empresa":1,"revenda":1,"acao":"X"})");
    EXPECT_EQ(a->Contato, 5);
    EXPECT_EQ(a->Acao, "X");
    // Valid JSON that is not an object must be refused with a runtime_error. The JSON library's
    // own exceptions do not derive from that type, so one passing through would fail this check.
    EXPECT_THROW(TDadosAgendamentoClass::FromJsonString("[1]"), std::runtime_error);
}

TEST_F(GmTest, ChassisCheckedAgainstThePatternsOfTheModelYear) {
    struct Caso {
        const char* chassi;
        const char* modelo;
        const char* ano;
        bool esperado;
    };
    // 9BGKS48U0RB123456 splits into 9BG, KS, 48, U, R and B, the rows of group A; position 9 and
    // those from 12 on have no row. All rows must match within one group. The True cases with only
    // X show when the patterns are not applied: another brand, a year without rows, an empty model
    // or a blank year.
    const std::vector<Caso> casos{
        {"9BGKS48U0RB123456", "ONIX-GM", "2024", true},   // first layout, group A
        {"9BGJT75C0RG123456", "ONIX-GM", "2024", true},   // second layout, group B
        {"9BGKS48U0RX123456", "ONIX-GM", "2024", false},  // position 11 unknown
        {"9BGKS75C0RG123456", "ONIX-GM", "2024", false},  // rows of two groups
        {"8AGKS48U0RB123456", "ONIX-GM", "2024", false},  // group C has one row only
        {"XXXXXXXXXXXXXXXXX", "KA-FORD", "2024", true},   // another brand
        {"XXXXXXXXXXXXXXXXX", "NAO-EXISTE", "2024", false},  // unknown model: decoded as GM
        {"9BGKS48U0RB123456", "NAO-EXISTE", "2024", true},
        {"XXXXXXXXXXXXXXXXX", "ONIX-GM", "2019", true},   // a year without patterns
        {"XXXXXXXXXXXXXXXXX", "", "2024", true},
        {"XXXXXXXXXXXXXXXXX", "ONIX-GM", " ", true},
    };
    for (const Caso& caso : casos) {
        // The trace names all three inputs because the same chassis appears in several cases.
        SCOPED_TRACE(std::string(caso.chassi) + " " + caso.modelo + " " + caso.ano);
        EXPECT_EQ(c_->Call(kOficina, "ValidaChassiGM", {caso.chassi, caso.modelo, caso.ano}).result.get<bool>(),
                  caso.esperado);
    }
}

}  // namespace
