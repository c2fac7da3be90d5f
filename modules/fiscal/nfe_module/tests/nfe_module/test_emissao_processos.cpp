// The NF-e emission on server programs of their own, against the fake tax
// authority: a server killed (SIGKILL) while the authority holds the answer
// of a document it authorised, then started again, ends with one
// authorisation per number whatever the later calls; and two server programs
// on one Firebird server never both send one invoice, the claim of the one
// that is sending dying with it.
//
// The programs run with their real waits (no test seam reaches them): the
// cases take no road that waits.
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include "dms/schema/create_database.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/servidor_firebird.h"
#include "dms/testing/support.h"
#include "emissao_nfe_suite.h"
#include "kdt/cipher.h"
#include "kdt/xml_texto.h"

namespace {

using dms::testing::AutoridadeFiscalFalsa;
using dms::testing::kChave1;
using dms::testing::kChave1Dpec;
using Defeito = AutoridadeFiscalFalsa::Defeito;
using namespace std::chrono_literals;

// The server program over a home: the fake authority's certificate
// authority trusted, and HTTP time-outs long enough that a held answer is
// still awaited when the program is killed.
class ProgramaServidor {
public:
    explicit ProgramaServidor(const dms::testing::ServerHome& home) : home_(home) {
        ::setenv("DMS_TLS_CA_FILE", dms::testing::Certificados().ca.c_str(), 1);
        ::setenv("DMS_NFE_TIMEOUT_MS", "60000", 1);
        processo_ = std::make_unique<dms::testing::ServerProcess>(
            dms::testing::ServerProgram(),
            std::vector<std::string>{"--home", home.path(), "--port", std::to_string(dms::testing::FreePort()),
                                     "--bind", "127.0.0.1"});
        ::unsetenv("DMS_TLS_CA_FILE");
        ::unsetenv("DMS_NFE_TIMEOUT_MS");
    }
    int Porta() const { return processo_->Port(); }
    std::string Saida() const { return processo_->Output(); }
    // Ends the program at once, as a crash or kill -9 would.
    void Mata() {
        ASSERT_EQ(::kill(processo_->Pid(), SIGKILL), 0);
        EXPECT_EQ(processo_->Wait(10s), -SIGKILL);
    }
    // A logged-in session with its database connection open.
    std::unique_ptr<dms::client::Client> Sessao() const {
        auto s = dms::client::Client::Connect(dms::testing::LoginOptions(home_, Porta(), 60s));
        const auto r = s->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});
        EXPECT_EQ(r.result, true) << r.params.dump();
        return s;
    }

private:
    const dms::testing::ServerHome& home_;
    std::unique_ptr<dms::testing::ServerProcess> processo_;
};

class ProcessosEmissaoTest : public dms::testing::EmissaoNfeSuite {
protected:
    // No session of the suite's own server: every session here is one of a
    // server program.
    void SetUp() override {
        ModuleSuite::SetUp();
        autoridade = std::make_unique<AutoridadeFiscalFalsa>();
        pasta =
            std::filesystem::temp_directory_path() / ("dms-emissao-processos-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(pasta);
    }

    // A session of company 1, branch 1 on the program, with the emission's
    // modules and the branch's NF-e settings loaded.
    std::unique_ptr<dms::client::Client> Sessao(const ProgramaServidor& programa) {
        auto s = programa.Sessao();
        IniciaSessao(*s);
        Carrega(*s);
        return s;
    }
    // The branch pointed at the authority and invoice 490001 generated.
    void PreparaNota(dms::client::Client& s) {
        Configura(s, *autoridade, integracao.Porta(), pasta.string());
        Carrega(s);
        Gera(s, 490001, "P49");
    }
    // Unknown to the query before the road; the sending is authorised and
    // its answer held.
    void AutorizaERetemResposta() {
        autoridade->Roteiro(kChave1, {"217", "100"});
        autoridade->Roteiro(kChave1Dpec, {"217"});
        autoridade->RetemRespostas("enviNFe");
    }
    // EnviaNfe of invoice 490001 run on its own thread; the call ends with
    // an error when its server is killed.
    static std::future<void> EnviaAoFundo(dms::client::Client& s) {
        return std::async(std::launch::async, [&s] {
            try {
                Envia(s, 490001, "P", "", "", 91);
            } catch (const std::exception&) {
            }
        });
    }
    // Waits until the authority has authorised the number once (it holds
    // the answer meanwhile).
    void EsperaAutorizacao() {
        for (int i = 0; i < 3000 && autoridade->Autorizacoes(kChave1) == 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(autoridade->Autorizacoes(kChave1), 1);
    }
    static std::string Coluna(dms::client::Client& s, const std::string& coluna, const std::string& tabela) {
        const nlohmann::json v = SqlText(s, "select " + coluna + " from " + tabela +
                                                " where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = 490001 "
                                                "and SERIE_NOTA_FISCAL = '1' and CONTADOR = 0");
        return v.is_string() ? v.get<std::string>() : (v.is_null() ? std::string() : v.dump());
    }
    int Autorizacoes() { return autoridade->Autorizacoes(kChave1) + autoridade->Autorizacoes(kChave1Dpec); }
    // The signed document the authority received in the invoice's one sending.
    std::string Enviado() {
        std::string enviado;
        for (const auto& p : autoridade->Pedidos())
            if (p.raiz == "enviNFe") enviado = p.documento;
        return enviado;
    }
    // Ends authorised, with the processed document of the signed XML that
    // was sent.
    void AutorizadaComODocumentoEnviado(dms::client::Client& s, const dms::client::CallResult& r) {
        EXPECT_EQ(r.result, true) << r.params.dump();
        EXPECT_EQ(r.params[9], "A");
        EXPECT_EQ(Coluna(s, "NFE_SITUACAO", "FAT_MOVIMENTO_CAPA"), "A");
        EXPECT_EQ(Coluna(s, "CSTAT", "FAT_MOVIMENTO_CAPA"), "100");
        EXPECT_EQ(Coluna(s, "NFE_CHAVE_ACESSO", "FAT_MOVIMENTO_CAPA"), kChave1);
        const std::string xml = Coluna(s, "XML_NFE", "FAT_MOVIMENTO_NFE");
        EXPECT_EQ(dms::testing::ErroNfeProc(xml), "");
        const std::string assinatura = kdt::SeparaTagXml(Enviado(), "SignatureValue");
        ASSERT_FALSE(assinatura.empty());
        EXPECT_NE(xml.find(assinatura), std::string::npos);
        EXPECT_EQ(Pedidos("enviNFe"), 1);
        EXPECT_EQ(Autorizacoes(), 1);
    }
};

TEST_F(ProcessosEmissaoTest, AServerKilledInMidSendingEndsWithOneAuthorisationOnceStartedAgain) {
    dms::testing::DemoDatabase banco;
    auto programa = std::make_unique<ProgramaServidor>(*banco.home);
    ASSERT_NE(programa->Porta(), 0) << programa->Saida();
    auto s = Sessao(*programa);
    PreparaNota(*s);
    AutorizaERetemResposta();

    auto envio = EnviaAoFundo(*s);
    EsperaAutorizacao();
    programa->Mata();
    envio.get();
    s.reset();
    autoridade->Conserta();

    programa = std::make_unique<ProgramaServidor>(*banco.home);
    ASSERT_NE(programa->Porta(), 0) << programa->Saida();
    s = Sessao(*programa);
    // What the killed call stored before its request left.
    EXPECT_EQ(Coluna(*s, "NFE_SITUACAO", "FAT_MOVIMENTO_CAPA"), "E");
    EXPECT_EQ(Coluna(*s, "CSTAT", "FAT_MOVIMENTO_CAPA"), "");
    EXPECT_EQ(Coluna(*s, "NFE_CHAVE_ACESSO", "FAT_MOVIMENTO_CAPA"), kChave1);
    const std::string gravado = Coluna(*s, "XML_NFE", "FAT_MOVIMENTO_NFE");
    EXPECT_EQ(dms::testing::VerificaAssinatura(gravado, "infNFe"), "");
    EXPECT_NE(gravado.find(kdt::SeparaTagXml(Enviado(), "SignatureValue")), std::string::npos);

    // The origin's query and status services fail; the virtual contingency
    // service would answer 107. The document may have been sent: it goes
    // nowhere, neither sent again nor in its contingency version.
    autoridade->Falha("consSitNFe", Defeito::FalhaSoap);
    autoridade->Falha("consStatServ", Defeito::FalhaSoap, 1);
    auto r = Envia(*s, 490001, "P", "", "", 92);
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[9], "E");
    EXPECT_EQ(Pedidos("enviNFe"), 1);
    EXPECT_EQ(Pedidos("consStatServ"), 1);  // only the killed call's
    EXPECT_EQ(Autorizacoes(), 1);

    // Once the query answers, the authorisation is found and stored.
    autoridade->Conserta();
    autoridade->Roteiro(kChave1, {"100"});
    r = Envia(*s, 490001, "P", "", "", 93);
    AutorizadaComODocumentoEnviado(*s, r);
    // And stays so.
    r = Envia(*s, 490001, "P", "", "", 94);
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(Autorizacoes(), 1);
    EXPECT_EQ(Pedidos("enviNFe"), 1);
}

TEST_F(ProcessosEmissaoTest, TwoServerProgramsOnOneFirebirdServerNeverBothSendAnInvoice) {
    dms::testing::FirebirdServer firebird;
    if (!firebird.skipReason.empty()) GTEST_SKIP() << "no Firebird server: " << firebird.skipReason;
    const std::string banco = firebird.Database("dms.fdb");
    dms::schema::CreateDatabase(banco, true, {"SYSDBA", firebird.password});
    const auto home = [&] {
        auto h = std::make_unique<dms::testing::ServerHome>(nullptr);
        dms::testing::WriteFile(h->ConfigFolder() + "/ConexaoServidor.dat",
                                dms::testing::DemoDatabase::ConexaoServidorDat(banco, h->path()));
        h->AppendSettings("monitor_port = 0\ndb_user = SYSDBA\nfirebird_password = " + firebird.password + "\n");
        return h;
    };
    const auto homeA = home();
    const auto homeB = home();
    ProgramaServidor a(*homeA);
    ProgramaServidor b(*homeB);
    ASSERT_NE(a.Porta(), 0) << a.Saida();
    ASSERT_NE(b.Porta(), 0) << b.Saida();
    auto sa = Sessao(a);
    auto sb = Sessao(b);
    PreparaNota(*sa);
    Carrega(*sb);
    AutorizaERetemResposta();

    // A sends and waits for the answer; B's call for the same invoice is
    // refused at once and asks the authority nothing.
    auto envio = EnviaAoFundo(*sa);
    EsperaAutorizacao();
    const auto pedidos = autoridade->Pedidos().size();
    auto r = Envia(*sb, 490001, "P", "", "", 95);
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[8],
              "A NF-e 490001 série 1 já está sendo enviada por outra sessão. Aguarde o fim desse envio e consulte a "
              "situação da nota.");
    EXPECT_EQ(autoridade->Pedidos().size(), pedidos);

    // A dies in mid-sending: its claim goes with it (once the Firebird
    // server has seen its connections close), and B's call finds the
    // authorisation instead of sending again.
    a.Mata();
    envio.get();
    sa.reset();
    autoridade->Conserta();
    autoridade->Roteiro(kChave1, {"100"});
    for (int i = 0; i < 100; ++i) {
        r = Envia(*sb, 490001, "P", "", "", 96);
        if (r.params[8].get<std::string>().find("já está sendo enviada") == std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    AutorizadaComODocumentoEnviado(*sb, r);
}

}  // namespace
