// The pieces of the gateway and contingency roads on their own: the
// gateway's code table, the SAT ids written back, the automatic switch to
// DPEC with its messages, the registration placeholder and the DPEC/EPEC
// registration against the fake authority.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/net/tls_options.h"
#include "dms/testing/autoridade_fiscal_falsa.h"
#include "dms/testing/esquema_xml.h"
#include "kdt/dates.h"
#include "modulo_nfe_suite.h"
#include "rotas_contingencia.h"

namespace {

namespace fs = std::filesystem;
using dms::nfe::LinhaGateway;
using dms::testing::AutoridadeFiscalFalsa;

// Checks the classification alone, without a gateway or a database: from a status and a reason it
// gives the row of the table and the situation, status, description and form to be stored.
TEST(GatewayNfe, CodeTable) {
    struct Caso {
        std::string status;
        LinhaGateway linha;
        std::string situacao, statusGravado, descricao, forma;
    };
    // Own codes with letters are put in brackets before the reason, and so is 0; the other numeric
    // codes, 06000 and an empty status leave it as it is. Contingency and error rows replace the
    // status by 124, 888 or 777, so the brackets are where the original code survives. Here 102 is
    // an ordinary Outra; its voiding is not decided by this function.
    const std::vector<Caso> casos{
        {"100", LinhaGateway::Autorizada, "A", "100", "motivo", ""},
        {"150", LinhaGateway::Autorizada, "A", "150", "motivo", ""},
        {"06000", LinhaGateway::Autorizada, "A", "06000", "motivo", ""},
        {"M0020", LinhaGateway::Erro888, "E", "888", "[M0020] motivo", ""},
        {"MC020", LinhaGateway::Erro888, "E", "888", "[MC020] motivo", ""},
        {"MC015", LinhaGateway::Contingencia, "C", "124", "[MC015] motivo", "9"},
        {"M0015", LinhaGateway::Contingencia, "C", "124", "[M0015] motivo", "9"},
        {"MC034", LinhaGateway::Contingencia, "C", "124", "[MC034] motivo", "9"},
        {"M0034", LinhaGateway::Contingencia, "C", "124", "[M0034] motivo", "9"},
        {"MC042", LinhaGateway::Erro777, "E", "777", "[MC042] motivo", ""},
        {"255", LinhaGateway::Validacao, "V", "255", "motivo", ""},
        {"725", LinhaGateway::Validacao, "V", "725", "motivo", ""},
        {"AB12", LinhaGateway::Outra, "E", "AB12", "[AB12] motivo", ""},
        {"539", LinhaGateway::Outra, "E", "539", "motivo", ""},
        {"0", LinhaGateway::Outra, "E", "0", "[0] motivo", ""},
        {"", LinhaGateway::Outra, "E", "", "motivo", ""},
        {"102", LinhaGateway::Outra, "E", "102", "motivo", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.status);
        const auto r = dms::nfe::ClassificaRetornoGateway(c.status, "motivo");
        EXPECT_EQ(r.linha, c.linha);
        EXPECT_EQ(r.situacao, c.situacao);
        EXPECT_EQ(r.status, c.statusGravado);
        EXPECT_EQ(r.descricao, c.descricao);
        EXPECT_EQ(r.formaEnvio, c.forma);
    }
}

TEST(DpecNfe, PlaceholderInAnyCaseAndTheEventAddress) {
    // A fixed instant with one-digit hour, minute and second, which shows the padding: 9:08:07
    // must be written 09:08:07.
    const double quando = kdt::EncodeDateTime(2026, 6, 15, 9, 8, 7, 0);
    // Every occurrence is replaced, whatever its case, including one at the very end of the text.
    EXPECT_EQ(dms::nfe::SubstituiRegistroDpec("<a>@REG_DPEC@</a><b>@reg_dpec@</b><c>@Reg_Dpec@", "3512", quando),
              "<a>3512 15/06/2026 09:08:07</a><b>3512 15/06/2026 09:08:07</b><c>3512 15/06/2026 09:08:07");
    // A text without the placeholder comes back unchanged.
    EXPECT_EQ(dms::nfe::SubstituiRegistroDpec("sem marca", "1", quando), "sem marca");
    // The service is chosen by the address: one that contains RecepcaoEvento past its first
    // character is an EPEC address, any other is DPEC.
    EXPECT_TRUE(dms::nfe::EnderecoEpec("https://x/ws/RecepcaoEvento4.asmx"));
    EXPECT_FALSE(dms::nfe::EnderecoEpec("RecepcaoEvento"));  // only after the first character
    EXPECT_FALSE(dms::nfe::EnderecoEpec("https://x/ws/RecepcaoDPEC"));
    // The message gives hours and minutes; the 59 seconds are cut off, not rounded up to 14:06.
    EXPECT_EQ(dms::nfe::MensagemDpecAutomatico("SP", kdt::EncodeDateTime(2026, 6, 15, 14, 5, 59, 0)),
              "O WebService: [SP] entrou em DPEC automatico às [15/06/2026 14:05].\r\n\r\n"
              "Todas as NF-e emitidas a partir deste momento serão enviadas desta forma\r\n"
              "até que seja ativado o envio normal, pelo menu [Vesk DMS > Configuração > Cadastros > Status dos "
              "WebService de NF-e].");
}

// Calls the pieces of the contingency road directly, within a real session, where the emission
// tests go through the whole remote call.
class ContingenciaPartesTest : public dms::testing::ModuloNfeSuite {
public:
    static void SetUpTestSuite() {
        ModuloNfeSuite::SetUpTestSuite();
        // The test authority's certificates are issued by a CA of their own. Making it the default
        // lets the TLS connections of these tests verify the fake authority.
        dms::net::SetDefaultCaFile(dms::testing::Certificados().ca);
    }
    static void TearDownTestSuite() {
        // The default was set after the base suite was up, so it is cleared before the base suite
        // goes down.
        dms::net::SetDefaultCaFile("");
        ModuloNfeSuite::TearDownTestSuite();
    }

protected:
    // Runs fn with the session's connection and parameters.
    void NaSessao(const std::function<void(dms::db::Connection&, dms::TAplicacao&)>& fn) {
        // Connection and parameters are looked up inside the callback, while the session is the
        // current one. The references are meant for the duration of fn and should not be kept.
        InSession(c->SessionId(),
                  [&] { fn(*dms::RetornadmConexaoServer()->SQLConnection(), *dms::RetornaAplicacao()); });
    }
    // The conversion throws on a JSON null, so the query has to yield a text.
    std::string Texto(const std::string& sql) { return SqlText(*c, sql).get<std::string>(); }
};

TEST_F(ContingenciaPartesTest, AutomaticSwitchMessagesEachAdministratorOnce) {
    Dml("delete from GER_MENSAGEM where ASSUNTO = 'Ativação de DPEC'");
    Dml("update GER_NFE_WEBSERVICE set ATIVO = 'S' where WS_UF = 'SP'");
    // Group 0 holds user 0 alone; user 1 (group 1) and user 0 on menu 15195.
    Dml("insert into GER_USUARIO_MENU (EMPRESA, REVENDA, USUARIO, MENU) values (1, 1, 1, 15195)");
    // User 0 qualifies by group and by menu, user 1 by menu alone; two messages are expected, not
    // three.
    Dml("insert into GER_USUARIO_MENU (EMPRESA, REVENDA, USUARIO, MENU) values (1, 1, 0, 15195)");
    NaSessao(
        [](dms::db::Connection& conexao, dms::TAplicacao& apl) { dms::nfe::AtivaDpecAutomatico(conexao, apl, "SP"); });
    EXPECT_EQ(Texto("select ATIVO from GER_NFE_WEBSERVICE where WS_UF = 'SP'"), "N");
    // The switch concerns the one state named in the call; the row 'AN' stays active.
    EXPECT_EQ(Texto("select ATIVO from GER_NFE_WEBSERVICE where WS_UF = 'AN'"), "S");
    // Each entry reads receiver, sender and situation: 0:1:N is the message from user 1 to user 0.
    EXPECT_EQ(Texto("select list(USUARIO_DESTINO || ':' || USUARIO_ORIGEM || ':' || SITUACAO, ',') from "
                    "(select USUARIO_DESTINO, USUARIO_ORIGEM, SITUACAO from GER_MENSAGEM where ASSUNTO = "
                    "'Ativação de DPEC' order by USUARIO_DESTINO)"),
              "0:1:N,1:1:N");
    EXPECT_NE(Texto("select first 1 MENSAGEM from GER_MENSAGEM where ASSUNTO = 'Ativação de DPEC'")
                  .find("O WebService: [SP] entrou em DPEC automatico às ["),
              std::string::npos);
    Dml("delete from GER_USUARIO_MENU where MENU = 15195");
    Dml("delete from GER_MENSAGEM where ASSUNTO = 'Ativação de DPEC'");
    // The switch is undone by hand, as later tests on this database expect SP to be active.
    Dml("update GER_NFE_WEBSERVICE set ATIVO = 'S' where WS_UF = 'SP'");
}

TEST_F(ContingenciaPartesTest, SatIdsAreWrittenForThePaymentsOfTheInvoicesOperation) {
    // The invoice's header leads to its operation, and the operation to the payments; without this
    // row the ids could not be matched to the invoice.
    Dml("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, FATOPERACAO) values (1, 1, 95301, '1', 'V21', 0, 95301)");
    // Queue and return id are passed as SQL text, so that null can be written as well as a number.
    const auto condicao = [&](int n, int pagamento, const char* fila, const char* retorno) {
        Dml("insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
            "ID_PAGAMENTO_SEFAZ_SAT, ID_FILA_SEFAZ_SAT, ID_RETORNO_SEFAZ_SAT) values (1, 1, 95301, " +
            std::to_string(n) + ", 1, " + std::to_string(pagamento) + ", " + fila + ", " + retorno + ")");
    };
    // Three starting points: 880 has no ids yet, 881 has an old return id, and 999 does not occur
    // in the answer. They must end as 15/77, 16/78 and an unchanged 1/2.
    condicao(1, 880, "null", "null");
    condicao(2, 881, "16", "70");
    condicao(3, 999, "1", "2");
    const dms::nfe::NotaEmissao nota{1, 1, 95301, "1", "V21"};
    NaSessao([&](dms::db::Connection& conexao, dms::TAplicacao&) {
        dms::nfe::AtualizaIdsSat(conexao, nota,
                                 R"({"Pagamentos":[{"IdPagamento":880,"IdFila":15,"IdRetorno":"77"},)"
                                 R"({"IdPagamento":881,"IdFila":16,"IdRetorno":"78"}]})");
    });
    EXPECT_EQ(Texto("select list(CONDICAO || '=' || ID_FILA_SEFAZ_SAT || '/' || ID_RETORNO_SEFAZ_SAT, ',') from "
                    "(select * from FAT_OPERACAO_CONDICAO where OPERACAO = 95301 order by CONDICAO)"),
              "1=15/77,2=16/78,3=1/2");

    // A return id that is no integer raises; an invoice without an operation
    // changes nothing.
    NaSessao([&](dms::db::Connection& conexao, dms::TAplicacao&) {
        EXPECT_ANY_THROW(dms::nfe::AtualizaIdsSat(
            conexao, nota, R"({"Pagamentos":[{"IdPagamento":999,"IdFila":1,"IdRetorno":"x"}]})"));
        // No header was inserted for invoice 95302, so no operation is found and the ids 5 and 6
        // go nowhere.
        EXPECT_NO_THROW(dms::nfe::AtualizaIdsSat(conexao, {1, 1, 95302, "1", "V21"},
                                                 R"({"Pagamentos":[{"IdPagamento":999,"IdFila":5,"IdRetorno":"6"}]})"));
    });
    // Read after both calls: neither the one that raised nor the one without an operation touched
    // the payment.
    EXPECT_EQ(Texto("select ID_FILA_SEFAZ_SAT || '/' || ID_RETORNO_SEFAZ_SAT from FAT_OPERACAO_CONDICAO where "
                    "OPERACAO = 95301 and CONDICAO = 3"),
              "1/2");
    Dml("delete from FAT_OPERACAO_CONDICAO where OPERACAO = 95301");
    Dml("delete from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 95301");
}

// Fills a complete configuration and document for an NF-e of São Paulo, so that a test only has to
// choose the address and the authority's answer.
class RegistroDpecTest : public ContingenciaPartesTest {
protected:
    void SetUp() override {
        ContingenciaPartesTest::SetUp();
        // The process id keeps test runs at the same time out of each other's folder. It is
        // removed and not created again here, so a file found later was written by the
        // registration.
        pasta = fs::temp_directory_path() / ("dms-dpec53-" + std::to_string(::getpid()));
        fs::remove_all(pasta);
        config.ambiente = 2;
        config.codigoUf = 35;
        config.cnpj = "11222333000181";
        config.pathCertificado = dms::testing::Certificados().clientePfx;
        config.senhaCertificado = dms::testing::CertificadosTeste::SenhaCliente();
        config.tipoServico = "1";
        config.versao = "4.00";
        config.versaoOrigem = "4.00";
        config.verProc = "5.19";
        config.lote = 42;
        config.fuso = 3;
        // Half an hour after the emission time below, so a test can tell which of the two instants
        // ends up in the result.
        config.dataHoraRequisicao = kdt::EncodeDateTime(2026, 6, 15, 10, 0, 0, 0);
        config.pastaNfeEmitida = pasta.string();
        documento.chave = kChaveDpec;
        documento.dhEmissao = kdt::EncodeDateTime(2026, 6, 15, 9, 30, 0, 0);
        documento.tpNF = 1;
        documento.ieEmitente = "110042490114";
        documento.cpfCnpjDestinatario = "12345678909";
        documento.ufDestinatario = "SP";
        documento.vNF = 150.5;
        documento.vICMS = 18;
        documento.vST = 0;
    }
    void TearDown() override {
        std::error_code erro;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not stop the base class from cleaning up.
        fs::remove_all(pasta, erro);
        ContingenciaPartesTest::TearDown();
    }
    // Agrees with the configuration: state 35, June 2026, the same CNPJ, then model 55, series 1,
    // number 123 and emission type 4, the contingency version.
    static constexpr const char* kChaveDpec = "35260611222333000181550010000001234000001236";
    AutoridadeFiscalFalsa autoridade;
    dms::nfe::ConfiguracaoDpec config;
    dms::nfe::DocumentoDpec documento;
    fs::path pasta;
};

// The address alone selects DPEC here. No answer is scripted, so the fake's default for a
// registration is what gives 124.
TEST_F(RegistroDpecTest, DpecAddressRegistersByDpec) {
    config.urlDpec = autoridade.Url("RecepcaoDPEC");
    dms::nfe::RegistroDpec r;
    EXPECT_TRUE(dms::nfe::RegistraDpec(documento, config, r));
    EXPECT_EQ(r.status, "124");
    EXPECT_FALSE(r.numero.empty());
    EXPECT_GT(r.dataHora, 0);
    EXPECT_FALSE(r.xmlRetorno.empty());
    const auto pedidos = autoridade.Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].raiz, "envDPEC");
    EXPECT_EQ(pedidos[0].erro, "");
    EXPECT_FALSE(fs::exists(pasta / (std::string(kChaveDpec) + "01-eve.xml")));
}

// The same call with an event address goes out as an EPEC. The status comes back as the
// authority's own 136.
TEST_F(RegistroDpecTest, EventAddressRegistersByEpecAndKeepsTheReturnWhenAnswered136) {
    config.urlDpec = autoridade.Url("NFeRecepcaoEvento4");
    autoridade.Roteiro(kChaveDpec, {"136"});
    dms::nfe::RegistroDpec r;
    EXPECT_TRUE(dms::nfe::RegistraDpec(documento, config, r));
    EXPECT_EQ(r.status, "136");
    EXPECT_FALSE(r.numero.empty());
    // For an EPEC the registration's instant is the time of the request, 10:00, and not the
    // emission time of 9:30.
    EXPECT_EQ(r.dataHora, config.dataHoraRequisicao);
    const auto pedidos = autoridade.Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].raiz, "envEvento");
    EXPECT_EQ(pedidos[0].erro, "");
    // 110140 is the event type of the EPEC in the NF-e standard.
    EXPECT_NE(pedidos[0].documento.find("<tpEvento>110140</tpEvento>"), std::string::npos);
    std::ifstream arquivo(pasta / (std::string(kChaveDpec) + "01-eve.xml"));
    std::stringstream conteudo;
    conteudo << arquivo.rdbuf();
    // The saved file must be the very text handed back to the caller.
    EXPECT_EQ(conteudo.str(), r.xmlRetorno);
}

TEST_F(RegistroDpecTest, AFailedRegistrationAddsTheDetailToTheReason) {
    // Nothing is expected to listen on port 1 of the local machine, so the connection fails and no
    // answer of an authority exists. The status is then the library's own 9000.
    config.urlDpec = "https://127.0.0.1:1/RecepcaoDPEC";
    dms::nfe::RegistroDpec r;
    EXPECT_FALSE(dms::nfe::RegistraDpec(documento, config, r));
    EXPECT_EQ(r.status, "9000");
    // The reason, then the object's detail (its message without CDATA).
    const auto detalhe = r.motivo.rfind(" - [");
    // Stops here when there is no detail: the search for CDATA further down starts at this
    // position and would pass without having looked at anything.
    ASSERT_NE(detalhe, std::string::npos) << r.motivo;
    EXPECT_TRUE(r.motivo.starts_with("Erro ao executar módulo [VeskDmsNfeCon]]: ")) << r.motivo;
    EXPECT_TRUE(r.motivo.ends_with("]")) << r.motivo;
    EXPECT_EQ(r.motivo.find("CDATA", detalhe), std::string::npos) << r.motivo;
}

}  // namespace
