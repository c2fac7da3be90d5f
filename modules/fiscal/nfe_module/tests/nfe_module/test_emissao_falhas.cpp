// The NF-e emission against a tax authority that misbehaves (hangs, answers
// late, drops the connection after receiving, answers junk or a SOAP fault,
// answers a duplicate, authorises without a protocol): no number is ever
// authorised twice or under two keys, an authorised invoice is never stored
// otherwise, a technical failure is never stored as a validation problem,
// the sending is recorded before its request leaves, and two sessions never
// send the same invoice at once (the claim is the database's).
//
// The waits of the road (5 s cycles, the receipt wait) are scaled down by
// the suite through the test seam of the emission's waits; the HTTP
// time-outs are the server's settings, shortened here through their
// environment variables, so that a hung authority costs seconds, not
// minutes.
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/testing/demo_server.h"
#include "emissao_nfe_suite.h"
#include "reserva_emissao.h"
#include "kdt/xml_texto.h"

namespace {

using dms::testing::AutoridadeFiscalFalsa;
using dms::testing::Contem;
using dms::testing::ErroNfeProc;
using dms::testing::kChave1;
using dms::testing::kChave1Dpec;
using Defeito = AutoridadeFiscalFalsa::Defeito;

class FalhasEmissaoTest : public dms::testing::EmissaoNfeSuite {
protected:
    void TearDown() override {
        ::unsetenv("DMS_NFE_TIMEOUT_MS");
        ::unsetenv("DMS_NFE_TIMEOUT_CONEXAO_MS");
        EmissaoNfeSuite::TearDown();
    }
    // Every call of the NF-e client gives up after two seconds.
    static void TemposCurtos() {
        ::setenv("DMS_NFE_TIMEOUT_MS", "2000", 1);
        ::setenv("DMS_NFE_TIMEOUT_CONEXAO_MS", "2000", 1);
    }
    // The invoice as an earlier call left it.
    void Gravada(const std::string& situacao, int cstat) {
        Dml("update FAT_MOVIMENTO_CAPA set NFE_SITUACAO = '" + situacao + "', CSTAT = " + std::to_string(cstat) +
            " where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = 490001");
    }
    // The authorisations the authority issued for the invoice's number,
    // under either of its keys.
    int Autorizacoes() { return autoridade->Autorizacoes(kChave1) + autoridade->Autorizacoes(kChave1Dpec); }
    int Consultas() { return Pedidos("consSitNFe"); }
    // The invoice is authorised, once, under its normal key, with its
    // protocol and a valid processed document.
    void AutorizadaUmaVez(int autorizacoesEsperadas = 1) {
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "A");
        EXPECT_EQ(Coluna("h.CSTAT"), "100");
        EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), kChave1);
        EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_EMISSAO").size(), 15u);
        EXPECT_EQ(ErroNfeProc(Coluna("n.XML_NFE")), "");
        EXPECT_EQ(Autorizacoes(), autorizacoesEsperadas);
    }
};

struct CasoConsultaFalha {
    const char* nome;
    Defeito defeito;
    const char* codigo;  // a status the query answers instead ("" the defect)
    const char* situacaoEnvio;
    const char* situacaoGravada;
    int cstatGravado;
    const char* situacaoFinal;  // what the invoice holds after the call
};

TEST_F(FalhasEmissaoTest, ADocumentSentBeforeGoesNowhereWhileItsQueryFails) {
    // The authority authorised the document in an earlier call whose answer
    // was lost. Now its query service fails, its status service fails once
    // and the virtual contingency service would answer 107: the document
    // must be neither sent again nor switched to its contingency version.
    const std::vector<CasoConsultaFalha> casos{
        {"SOAP fault, stored E/9000, sent as E", Defeito::FalhaSoap, "", "E", "E", 9000, "E"},
        {"junk, stored P/103, sent as P", Defeito::Lixo, "", "P", "P", 103, "E"},
        {"connection dropped, stored V/778, sent as V", Defeito::QuedaAposReceber, "", "V", "V", 778, "E"},
        {"hung, stored E/9000, sent as P", Defeito::Trava, "", "P", "E", 9000, "E"},
        {"a status that settles nothing (656), stored P/103", Defeito::Lixo, "656", "P", "P", 103, "E"},
        {"SOAP fault, in contingency (C/124), sent as C", Defeito::FalhaSoap, "", "C", "C", 124, "C"},
    };
    for (const CasoConsultaFalha& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Prepara();
        TemposCurtos();
        Gravada(caso.situacaoGravada, caso.cstatGravado);
        if (*caso.codigo) {
            autoridade->Roteiro(kChave1, {caso.codigo});
            autoridade->Roteiro(kChave1Dpec, {caso.codigo});
        } else {
            autoridade->Falha("consSitNFe", caso.defeito, -1, 3000);
        }
        autoridade->Falha("consStatServ", Defeito::FalhaSoap, 1);

        const auto r = Envia(caso.situacaoEnvio);
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.params[9], caso.situacaoFinal);
        EXPECT_EQ(r.params[11], kChave1);
        EXPECT_EQ(Pedidos("enviNFe"), 0);
        EXPECT_EQ(Pedidos("consStatServ"), 0);  // no road was chosen
        EXPECT_EQ(Pedidos("envEvento"), 0);     // no EPEC either
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), caso.situacaoFinal);
        EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), kChave1);
        EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_EMISSAO"), "");
        EXPECT_TRUE(Contem(Historico(), "NF-e não enviada: a consulta da situação antes do envio não teve resposta "
                                        "conclusiva"));
        EXPECT_EQ(Autorizacoes(), 0);

        // Once the query answers, the earlier authorisation is found and
        // stored; nothing is sent.
        autoridade->Conserta();
        autoridade->Roteiro(kChave1, {"100"});
        const auto depois = Envia("E");
        EXPECT_EQ(depois.result, true);
        EXPECT_EQ(Pedidos("enviNFe"), 0);
        EXPECT_EQ(depois.params[11], kChave1);
        AutorizadaUmaVez(0);
        TearDown();
    }
}

TEST_F(FalhasEmissaoTest, TwoSessionsEmittingTheSameInvoiceSendItOnce) {
    autoridade->Roteiro(kChave1, {"217", "100"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    autoridade->Falha("enviNFe", Defeito::Atraso, 1, 1500);
    auto outra = Sessao();
    Carrega(*outra);

    auto primeira = std::async(std::launch::async, [&] { return Envia(*c, 490001, "P", "", "", 81); });
    // The first call is sending (the authority holds its batch).
    for (int i = 0; i < 500 && Pedidos("enviNFe") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Pedidos("enviNFe"), 1);
    const auto segunda = Envia(*outra, 490001, "P", "", "", 82);
    EXPECT_EQ(segunda.result, false);
    EXPECT_EQ(segunda.params[8],
              "A NF-e 490001 série 1 já está sendo enviada por outra sessão. Aguarde o fim desse envio e consulte a "
              "situação da nota.");
    const auto r = primeira.get();
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(Pedidos("enviNFe"), 1);
    AutorizadaUmaVez();
    EXPECT_EQ(Coluna("h.NFE_LOTE_ENVIO"), "81");

    // Once the first call ended, the invoice may be asked for again: it is
    // authorised already.
    const auto terceira = Envia(*outra, 490001, "P", "", "", 83);
    EXPECT_EQ(terceira.result, true);
    EXPECT_EQ(Pedidos("enviNFe"), 1);
}

TEST_F(FalhasEmissaoTest, TheSendingIsRecordedBeforeTheRequestLeaves) {
    // The authority authorises the document and holds its answer: by then
    // the invoice must already say, committed, that it is being sent.
    autoridade->Roteiro(kChave1, {"217", "100"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    autoridade->RetemRespostas("enviNFe");
    auto outra = Sessao();
    const auto coluna = [&](const std::string& sql) {
        const nlohmann::json v = SqlText(*outra, sql + " where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = "
                                                       "490001 and SERIE_NOTA_FISCAL = '1' and CONTADOR = 0");
        return v.is_string() ? v.get<std::string>() : (v.is_null() ? std::string() : v.dump());
    };

    auto envio = std::async(std::launch::async, [&] { return Envia(*c, 490001, "P", "", "", 81); });
    for (int i = 0; i < 1000 && autoridade->Autorizacoes(kChave1) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(autoridade->Autorizacoes(kChave1), 1);
    EXPECT_EQ(coluna("select NFE_SITUACAO from FAT_MOVIMENTO_CAPA"), "E");
    EXPECT_EQ(coluna("select CSTAT from FAT_MOVIMENTO_CAPA"), "");
    EXPECT_EQ(coluna("select NFE_CHAVE_ACESSO from FAT_MOVIMENTO_CAPA"), kChave1);
    EXPECT_EQ(coluna("select NFE_LOTE_ENVIO from FAT_MOVIMENTO_CAPA"), "81");
    const std::string enviado = coluna("select XML_NFE from FAT_MOVIMENTO_NFE");
    EXPECT_EQ(dms::testing::VerificaAssinatura(enviado, "infNFe"), "");
    // The stored document is the one that left.
    std::string recebido;
    for (const auto& p : autoridade->Pedidos())
        if (p.raiz == "enviNFe") recebido = p.documento;
    EXPECT_NE(recebido.find(kdt::SeparaTagXml(enviado, "SignatureValue")), std::string::npos);

    // The answer never comes (the connection closes): the query after the
    // failed sending finds the authorisation.
    autoridade->Conserta();
    const auto r = envio.get();
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(Pedidos("enviNFe"), 1);
    AutorizadaUmaVez();
}

TEST_F(FalhasEmissaoTest, TheClaimOfAnEmissionIsHeldInTheDatabase) {
    // Two connections of their own to the database, as two server
    // processes would have.
    auto a = dms::testing::OpenDatabase(DatabaseFile());
    auto b = dms::testing::OpenDatabase(DatabaseFile());
    const auto historico = [&](dms::db::Connection& conexao) {
        return conexao
            .Query("select count(*) from FAT_MOVIMENTO_NFE_HISTORICO where EMPRESA = 1 and REVENDA = 1 and "
                   "NUMERO_NOTA_FISCAL = 490001")
            .Scalar<int>();
    };
    auto primeira = std::make_unique<dms::ReservaEmissaoNfe>(*a, 1, 1, 490001, "1", "P49");
    EXPECT_TRUE(primeira->Tomada());
    {
        const dms::ReservaEmissaoNfe segunda(*b, 1, 1, 490001, "1", "P49");
        EXPECT_FALSE(segunda.Tomada());
    }
    // Another invoice, or the same number in another series, is another claim.
    EXPECT_TRUE(dms::ReservaEmissaoNfe(*b, 1, 1, 490002, "1", "P49").Tomada());
    EXPECT_TRUE(dms::ReservaEmissaoNfe(*b, 1, 1, 490001, "2", "P49").Tomada());
    // Nobody sees the claim, and the invoice's history is written meanwhile.
    EXPECT_EQ(historico(*b), 0);
    auto sessao = Sessao();
    sessao->Call(dms::testing::kNfeEmissao, "GravaLogNfe", {1, 1, 490001, 0, 1, "P49", "1", kChave1, "linha"});
    EXPECT_EQ(historico(*b), 1);
    // The claim goes with its holder.
    primeira.reset();
    EXPECT_TRUE(dms::ReservaEmissaoNfe(*b, 1, 1, 490001, "1", "P49").Tomada());
    EXPECT_EQ(historico(*b), 1);
}

struct CasoDuplicidade {
    const char* nome;
    const char* sincronia;
    std::vector<std::string> roteiro;  // after the "217" of the query before the road, when it answers
    bool consultaFalha;                // every query of the key fails (SOAP fault)
    const char* situacao;
    const char* cstat;
    bool resultado;
};

TEST_F(FalhasEmissaoTest, ADuplicateAnswerIsFollowedByAQueryOfTheKey) {
    const std::vector<CasoDuplicidade> casos{
        {"204 to the sending, the key authorised", "1", {"204", "100"}, false, "A", "100", true},
        {"539 to the sending, the key denied", "1", {"539", "110"}, false, "D", "110", false},
        {"204 to the sending, every query fails", "1", {"204"}, true, "E", "", false},
        {"539 to the receipt query, the key authorised", "0", {"103", "539", "100"}, false, "A", "100", true},
        {"204 to the receipt query, every query fails", "0", {"103", "204"}, true, "E", "", false},
    };
    for (const CasoDuplicidade& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Prepara();
        Dml(std::string("update GER_NFE_WEBSERVICE set TIPO_SINCRONIA = '") + caso.sincronia +
            "' where WS_UF = 'SP'");
        Carrega(*c);
        // A query that fails does not reach the script.
        std::vector<std::string> roteiro;
        if (!caso.consultaFalha) roteiro.push_back("217");
        roteiro.insert(roteiro.end(), caso.roteiro.begin(), caso.roteiro.end());
        autoridade->Roteiro(kChave1, roteiro);
        autoridade->Roteiro(kChave1Dpec, {"217"});
        if (caso.consultaFalha) autoridade->Falha("consSitNFe", Defeito::FalhaSoap);

        const auto r = Envia("P");
        EXPECT_EQ(r.result, caso.resultado);
        EXPECT_EQ(r.params[9], caso.situacao);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), caso.situacao);
        if (*caso.cstat) EXPECT_EQ(Coluna("h.CSTAT"), caso.cstat);
        EXPECT_EQ(Pedidos("enviNFe"), 1);
        EXPECT_FALSE(Contem(Historico(), "Saída por erro de validação"));
        const std::string xml = Coluna("n.XML_NFE");
        if (std::string(caso.situacao) == "E") {
            // A technical failure keeps the signed document; the queries
            // after a duplicate stay within their bound.
            EXPECT_NE(xml.find("<Signature"), std::string::npos);
            EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_EMISSAO"), "");
            EXPECT_LE(Consultas(), 2 + 26);
            // The next call asks the key before anything is sent.
            autoridade->Conserta();
            autoridade->Roteiro(kChave1, {"100"});
            const auto depois = Envia("E");
            EXPECT_EQ(depois.result, true);
            EXPECT_EQ(Pedidos("enviNFe"), 1);
            AutorizadaUmaVez(0);
        } else {
            EXPECT_EQ(ErroNfeProc(xml), "");
        }
        TearDown();
    }
}

TEST_F(FalhasEmissaoTest, AnAuthorisationWithoutItsProtocolIsStoredAuthorisedOnlyOnceTheProtocolIsKnown) {
    // The sending is answered cStat 100 with no protNFe.
    struct Caso {
        const char* nome;
        const char* consulta;  // the query of the key after that answer
        const char* situacao;
    };
    const std::vector<Caso> casos{
        {"the query gives the protocol", "100", "A"},
        {"the query settles nothing", "656", "E"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Prepara();
        autoridade->Roteiro(kChave1, {"217", "100sp", caso.consulta});
        autoridade->Roteiro(kChave1Dpec, {"217"});
        const auto r = Envia("P");
        EXPECT_EQ(r.params[9], caso.situacao);
        EXPECT_EQ(Pedidos("enviNFe"), 1);
        if (std::string(caso.situacao) == "A") {
            EXPECT_EQ(r.result, true);
            AutorizadaUmaVez();
            continue;
        }
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "E");
        EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_EMISSAO"), "");
        EXPECT_TRUE(Contem(Historico(), "NF-e com autorização sem número de protocolo."));
        // The next call asks again and stores the authorisation with its
        // protocol, without a second sending.
        autoridade->Roteiro(kChave1, {"100"});
        const auto depois = Envia("E");
        EXPECT_EQ(depois.result, true);
        EXPECT_EQ(Pedidos("enviNFe"), 1);
        AutorizadaUmaVez();
        TearDown();
    }
}

TEST_F(FalhasEmissaoTest, AHungQueryServiceEndsTheDuplicateLoopAtItsBound) {
    // The receipt answers 204 while every query of the key hangs: each query
    // gives up at the time-out setting, and the loop ends once its nominal
    // time has passed instead of running its 26 queries.
    TemposCurtos();
    Dml("update GER_NFE_WEBSERVICE set TIPO_SINCRONIA = '0' where WS_UF = 'SP'");
    Carrega(*c);
    autoridade->Roteiro(kChave1, {"103", "204"});
    autoridade->Falha("consSitNFe", Defeito::Trava, -1, 8000);
    const auto r = Envia("P");
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[9], "E");
    EXPECT_EQ(r.params[7], "9000");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "E");
    EXPECT_NE(Coluna("n.XML_NFE").find("<Signature"), std::string::npos);
    // The two queries before the road, then one of the loop.
    EXPECT_EQ(Consultas(), 3);
    EXPECT_EQ(Pedidos("enviNFe"), 1);
}

TEST_F(FalhasEmissaoTest, ASendingWhoseAnswerIsLostIsFoundOrSentAgainOnlyWhenUnknown) {
    struct Caso {
        const char* nome;
        Defeito defeito;
        std::vector<std::string> roteiro;  // after the "217" of the query before the road
        const char* situacao;              // after the first call
        int envios;                        // sendings of both calls
    };
    const std::vector<Caso> casos{
        // Received and authorised, the connection dropped: the query after
        // the failed sending finds it.
        {"dropped after receipt", Defeito::QuedaAposReceber, {"100", "100"}, "A", 1},
        // Junk: the authority never processed it; the query says 217 and the
        // next call (E) sends it.
        // The second call asks twice (before the road, then its check
        // before sending) and sends.
        {"junk", Defeito::Lixo, {"217", "217", "217", "100"}, "E", 2},
        {"SOAP fault", Defeito::FalhaSoap, {"217", "217", "217", "100"}, "E", 2},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Prepara();
        std::vector<std::string> roteiro = {"217"};
        roteiro.insert(roteiro.end(), caso.roteiro.begin(), caso.roteiro.end());
        autoridade->Roteiro(kChave1, roteiro);
        autoridade->Roteiro(kChave1Dpec, {"217"});
        autoridade->Falha("enviNFe", caso.defeito, 1);

        auto r = Envia("P");
        EXPECT_EQ(r.params[9], caso.situacao);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), caso.situacao);
        if (std::string(caso.situacao) == "E") {
            EXPECT_EQ(r.result, false);
            EXPECT_NE(Coluna("n.XML_NFE").find("<Signature"), std::string::npos);
            r = Envia("E");
        }
        EXPECT_EQ(r.result, true);
        EXPECT_EQ(Pedidos("enviNFe"), caso.envios);
        AutorizadaUmaVez();
        TearDown();
    }
}

}  // namespace
