// The Scania steps: the request checks with closing by request on and off,
// the start-of-service check, the warranty claims restored from "AT" or
// refused by renegotiation, the stubs that answer an empty text, and the
// price-policy change following the closing list the client stored.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pacote_teste.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

// The same name opens the module in the session, finds its object on the server side and addresses
// the remote calls, so a test can set state through one route and read it through the other.
constexpr const char* kOficina = "TdmOficinaServer";

// Only `tipo` is put between quotes here; the other text arguments go into the statement as raw
// SQL, so a caller passes "'E'" for a value and "null" for none. The department is 30 plus the
// request number, which gives each request of a contact its own: request 2 gets 32, the value the
// department lookup is checked against.
std::string Solicitacao(int contato, int nro, const char* tipo, const char* situacao, const char* situacaoNf,
                        const char* pendente = "null", const char* tipoServico = "'1'") {
    return "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, TIPO_SERVICO_OS, "
           "SITUACAO, SITUACAO_NF, DEPARTAMENTO, PEND_FRENTE_CAIXA, TIPO_SERVICO) values (1, 1, " +
           std::to_string(contato) + ", " + std::to_string(nro) + ", " + std::to_string(nro) + ", '" + tipo + "', " +
           situacao + ", " + situacaoNf + ", " + std::to_string(30 + nro) + ", " + pendente + ", " + tipoServico + ")";
}
// The row leaves DTA_CADASTRO and USUARIO_CADASTRO out. The claim test relies on that to tell the
// rows the module writes from the ones inserted here, so filling them in would break its queries.
std::string Historico(int id, int garantia, int sequencia, int situacao) {
    return "insert into SCA_DADOS_GARANTIA_ATUALIZACAO (ID_GARANTIA_ATUALIZA, ID_GARANTIA, SEQUENCIA, ID_SITUACAO_RR) "
           "values (" + std::to_string(id) + ", " + std::to_string(garantia) + ", " + std::to_string(sequencia) +
           ", " + std::to_string(situacao) + ")";
}

// Closing by request is switched on for branch 1/1 and stays on for the whole suite; tests get the
// "off" behaviour by choosing a brand other than "SCA". Contacts and orders are kept apart by
// purpose: 6371 for the request checks, 6374 for restoring claims, 6375 for deleting them, so that
// the tests that write do not disturb the others.
const std::vector<std::string> kFixture{
    "update OFI_PARAMETRO set ENCERRAR_OS_POR_SOLICITACAO = 'S' where EMPRESA = 1 and REVENDA = 1",
    "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS, SCA_CONTRATO_MANUTENCAO) values (1, 1, 77, "
    "'C', 'S')",
    // Contact 6371: warranty requests 1 (not invoiced), 2 (invoiced), 3
    // (cancelled), external 4; order 6371 with a service line of request 1
    // started (type 1) and one of request 2 not started (type 2).
    Solicitacao(6371, 1, "G", "6", "null"), Solicitacao(6371, 2, "G", "6", "'E'"),
    Solicitacao(6371, 3, "G", "8", "null"), Solicitacao(6371, 4, "E", "6", "null"),
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 6371, 6371, '1')",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, TIPO_SERVICO, "
    "DTA_INICIO_SERVICO) values (1, 1, 6371, 1, 6371, 1, '1', '2026-12-15 08:00:00')",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, TIPO_SERVICO) "
    "values (1, 1, 6371, 2, 6371, 2, '2')",
    // Maintenance contracts pending at the cash desk: contact 6372 has one,
    // 6373 only a cancelled one.
    Solicitacao(6372, 1, "C", "6", "null", "'S'", "'77'"), Solicitacao(6373, 1, "C", "8", "null", "'S'", "'77'"),
    // Type 79 is a maintenance contract in branch 2 only: contact 6376's
    // pending request of branch 1 is none.
    "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS, SCA_CONTRATO_MANUTENCAO) values (1, 1, 79, "
    "'C', 'N')",
    "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS, SCA_CONTRATO_MANUTENCAO) values (1, 2, 79, "
    "'C', 'S')",
    Solicitacao(6376, 1, "C", "6", "null", "'S'", "'79'"),
    // Claim situations and the claims of order 6374 (contact 6374): request
    // 1 was "EP" then "AT"; request 2 only "AT"; request 5 was never
    // anything but open. Order 6375: claim 20 open, claim 21 "AT", claim 22
    // without history (warranty requests), claim 23 of an external request.
    "insert into SCA_CAD_SITUACAO_RR (ID_SITUACAO_RR, COD_SITUACAO_RR, DESC_SITUACAO_RR) values (1, 'A', 'Aberta')",
    "insert into SCA_CAD_SITUACAO_RR (ID_SITUACAO_RR, COD_SITUACAO_RR, DESC_SITUACAO_RR) values (2, 'AT', 'Em "
    "análise técnica')",
    "insert into SCA_CAD_SITUACAO_RR (ID_SITUACAO_RR, COD_SITUACAO_RR, DESC_SITUACAO_RR) values (3, 'EP', 'Enviada')",
    "insert into SCA_DADOS_GARANTIA (ID_GARANTIA, EMPRESA, REVENDA, NRO_OS, NRO_SOLICITACAO, NRO_RR) values (10, 1, 1, "
    "6374, 1, 'RR-10')",
    "insert into SCA_DADOS_GARANTIA (ID_GARANTIA, EMPRESA, REVENDA, NRO_OS, NRO_SOLICITACAO, NRO_RR) values (11, 1, 1, "
    "6374, 2, 'RR-11')",
    Historico(100, 10, 1, 3), Historico(101, 10, 2, 2), Historico(102, 11, 1, 2),
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 6375, 6375, '1')",
    Solicitacao(6375, 1, "G", "6", "null"), Solicitacao(6375, 2, "G", "6", "null"),
    Solicitacao(6375, 3, "G", "6", "null"), Solicitacao(6375, 4, "E", "6", "null"),
    "insert into SCA_DADOS_GARANTIA (ID_GARANTIA, EMPRESA, REVENDA, NRO_OS, NRO_SOLICITACAO, NRO_RR) values (20, 1, 1, "
    "6375, 1, 'RR-20')",
    "insert into SCA_DADOS_GARANTIA (ID_GARANTIA, EMPRESA, REVENDA, NRO_OS, NRO_SOLICITACAO, NRO_RR) values (21, 1, 1, "
    "6375, 2, 'RR-21')",
    "insert into SCA_DADOS_GARANTIA (ID_GARANTIA, EMPRESA, REVENDA, NRO_OS, NRO_SOLICITACAO, NRO_RR) values (22, 1, 1, "
    "6375, 3, 'RR-22')",
    "insert into SCA_DADOS_GARANTIA (ID_GARANTIA, EMPRESA, REVENDA, NRO_OS, NRO_SOLICITACAO, NRO_RR) values (23, 1, 1, "
    "6375, 4, 'RR-23')",
    Historico(200, 20, 1, 2), Historico(201, 20, 2, 1), Historico(210, 21, 1, 1), Historico(211, 21, 2, 2),
    "insert into SCA_DADOS_GARANTIA_PRODUTOS (ID_GARANTIA) values (20)",
    "insert into SCA_DADOS_GARANTIA_RECLAMACAO2 (ID_GARANTIA) values (20)",
};

// The database is prepared once for the suite, so what a test writes outside a rolled-back
// transaction is still there for the next one. A new test that changes data needs its own contact
// or order, or a rollback.
class ScaniaTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // Opens a session at company 1, branch 1, and sets the brand directly on the server object,
    // inside that session. It also points `modulo` at the new session's module, so after a second
    // call the member no longer belongs to the first client.
    std::unique_ptr<Client> Oficina(const std::string& marca) {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        modulo = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c->SessionId(), kOficina);
        // A non-fatal check, because the ASSERT macros return without a value and cannot be used
        // in a function that returns one; the `if` below then keeps a null module from being
        // dereferenced.
        EXPECT_NE(modulo, nullptr);
        if (modulo) InSession(c->SessionId(), [&] { modulo->Aplicacao->SetMarca(marca); });
        return c;
    }
    static Json R(Client& c, const std::string& metodo, Json params) {
        return c.Call(kOficina, metodo, std::move(params)).result;
    }
    // The query runs in the client's own session, so it also sees changes of a transaction that
    // client has open. It has to yield a number: get<int> throws on a JSON null, which is why
    // queries on nullable columns use coalesce.
    static int Int(Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLInteger", {sql}).result.get<int>();
    }

    // Not owned here. Null until Oficina() runs, and null again at the start of each test, since
    // GoogleTest builds a new fixture object for each.
    TdmOficinaServer* modulo = nullptr;
};

TEST_F(ScaniaTest, RequestChecksWithClosingByRequestOn) {
    auto c = Oficina("SCA");
    struct Pendente {
        const char* tipo;
        const char* lista;
        // True when a request of the type is still pending and is not in `lista`.
        bool esperado;
    };
    // Request 1 is the only warranty request neither cancelled nor invoiced.
    for (const Pendente& p : std::vector<Pendente>{
             {"G", "1", false}, {"G", "5", true}, {"Garantia", "2, 3", true}, {"G", "1,abc", false}, {"E", "1", true}}) {
        SCOPED_TRACE(std::string(p.tipo) + " " + p.lista);
        // With list "1" nothing is left over, so false; with "5" or "2, 3" request 1 is left over,
        // so true. "1,abc" shows that an entry that is no number does not stop request 1 from
        // being recognised. For "E" the pending request is number 4, which list "1" does not
        // cover.
        EXPECT_EQ(R(*c, "ExisteSolicitacaoOsPendenteFCScania", {1, 1, 6371, p.tipo, p.lista}).get<bool>(), p.esperado);
    }
    // The argument is a type letter followed by a request number, and both must match: "G" alone
    // has no number, and "E2" fails because request 2 is a warranty request. Both give -1, while
    // "G2" gives 30 + 2 = 32.
    EXPECT_EQ(R(*c, "RetornaDepartamentoSolicitacaoScania", {1, 1, 6371, "G"}).get<int>(), -1);
    EXPECT_EQ(R(*c, "RetornaDepartamentoSolicitacaoScania", {1, 1, 6371, "G2"}).get<int>(), 32);
    EXPECT_EQ(R(*c, "RetornaDepartamentoSolicitacaoScania", {1, 1, 6371, "E2"}).get<int>(), -1);
    // A null SITUACAO_NF reads as "A", and so does a request that does not exist (contact 0).
    EXPECT_EQ(R(*c, "RetornaSituacaoNfSolicitacaoScania", {1, 1, 6371, 1}).get<std::string>(), "A");
    EXPECT_EQ(R(*c, "RetornaSituacaoNfSolicitacaoScania", {1, 1, 6371, 2}).get<std::string>(), "E");
    EXPECT_EQ(R(*c, "RetornaSituacaoNfSolicitacaoScania", {1, 1, 0, 2}).get<std::string>(), "A");
    EXPECT_TRUE(R(*c, "VerificaSolicitacaoEncerradaPorNroLancamentoScania", {1, 1, 6371, 1}).get<bool>());
    EXPECT_FALSE(R(*c, "VerificaSolicitacaoEncerradaPorNroLancamentoScania", {1, 1, 6371, 2}).get<bool>());
    EXPECT_TRUE(R(*c, "VerificaSolicitacaoEncerradaPorNroLancamentoScania", {1, 1, 6371, 9}).get<bool>());

    EXPECT_TRUE(R(*c, "ExisteSolicitacaoOsPmsPendenteFC", {1, 1, 6372}).get<bool>());
    EXPECT_FALSE(R(*c, "ExisteSolicitacaoOsPmsPendenteFC", {1, 1, 6373}).get<bool>());
    // The service type has to be looked up by branch as well as by number; matching on number 79
    // alone would find the contract flag of branch 2 and answer true.
    EXPECT_FALSE(R(*c, "ExisteSolicitacaoOsPmsPendenteFC", {1, 1, 6376}).get<bool>());
    EXPECT_EQ(R(*c, "AtualizaListaSolicitacoesFechamentoScania", {"1,4"}).get<std::string>(), "");
    // The list is kept as text in the session's module, not in the database, so it is read from
    // the object inside the session.
    InSession(c->SessionId(), [&] { EXPECT_EQ(modulo->sPvListSolicitacoesFechamento, "1,4"); });
}

// The database and the closing parameter are the same as in the test before; only the brand
// differs. Each question is one that "SCA" answers the other way, for example 32 for "G2" and "E"
// for request 2, so a missing brand check would show.
TEST_F(ScaniaTest, AnotherBrandGetsTheNeutralAnswers) {
    auto c = Oficina("VW");
    EXPECT_FALSE(R(*c, "ExisteSolicitacaoOsPmsPendenteFC", {1, 1, 6372}).get<bool>());
    EXPECT_FALSE(R(*c, "ExisteSolicitacaoOsPendenteFCScania", {1, 1, 6371, "G", "5"}).get<bool>());
    EXPECT_EQ(R(*c, "RetornaDepartamentoSolicitacaoScania", {1, 1, 6371, "G2"}).get<int>(), -1);
    EXPECT_EQ(R(*c, "RetornaSituacaoNfSolicitacaoScania", {1, 1, 6371, 2}).get<std::string>(), "A");
    EXPECT_TRUE(R(*c, "VerificaSolicitacaoEncerradaPorNroLancamentoScania", {1, 1, 6371, 2}).get<bool>());
}

TEST_F(ScaniaTest, StartOfServiceAndStubs) {
    auto c = Oficina("SCA");
    // The last argument is the service type. Type 1 has a line with a start date, so the answer is
    // false; type 2 has a line not yet started and type 7 has no line at all, and both give true.
    EXPECT_FALSE(R(*c, "EnviarSMSInicioServico", {1, 1, 6371, "1"}).get<bool>());
    EXPECT_TRUE(R(*c, "EnviarSMSInicioServico", {1, 1, 6371, "2"}).get<bool>());
    EXPECT_TRUE(R(*c, "EnviarSMSInicioServico", {1, 1, 6371, "7"}).get<bool>());

    // The comparison is with an empty JSON string, so a null result would fail here.
    EXPECT_EQ(R(*c, "VerificaInclusaoAgendamentoRenault", {6371}), "");
    EXPECT_EQ(R(*c, "EnviaAgendamentosRenault", {6371}), "");
    EXPECT_EQ(R(*c, "EnviaAgendamentoSOB", {1, 1, 6371, 2, "incluir"}), "");
    EXPECT_EQ(R(*c, "AtualizaVendedorAgendaRenault", {"b", "c", "n", "cpf", "s"}), "");
    EXPECT_EQ(R(*c, "EnviaAlteracaoAgendamento", {"{}"}), "");
    EXPECT_EQ(R(*c, "EnviaAtualizacaoStatusAgendaOnLine", {"l", "16/12/2026", "10:00:00", "s", "c", "m"}), "");
    EXPECT_EQ(R(*c, "ConsultaAlertasZumaro", {1, 1, 3, "CHASSI"}), "");
    EXPECT_EQ(R(*c, "EnviaPassagemZumaro", {1, 1, 6371, 3, 6371, ""}), "");
    c->Call(kOficina, "InserirZumEventoDCheck", {1, 1, 6371, "E", 1, "G", 10.5});
}

TEST_F(ScaniaTest, AClaimLeavesATForItsEarlierSituationOrOpen) {
    auto c = Oficina("SCA");
    bool r10 = false, r11 = false, semClaim = false;
    // The method takes a database pointer, which cannot travel over the client connection, so it
    // is called on the server object within the session. The results start as false and are
    // checked afterwards, outside the lambda.
    InSession(c->SessionId(), [&] {
        r10 = modulo->RestauraSituacaoRRScania(&modulo->Db(), 6374, 1);
        r11 = modulo->RestauraSituacaoRRScania(&modulo->Db(), 6374, 2);
        semClaim = modulo->RestauraSituacaoRRScania(&modulo->Db(), 6374, 5);
    });
    EXPECT_TRUE(r10);
    EXPECT_TRUE(r11);
    // No claim is inserted for request 5; having nothing to restore counts as success.
    EXPECT_TRUE(semClaim);
    // The newest row of each claim: "EP" restored for claim 10, "A" for 11.
    const auto ultima = [&](int garantia) {
        // The date condition limits the maximum to rows the module wrote. Had it written none for
        // the claim, the maximum would be null and no row would match, rather than an inserted one
        // passing for the result.
        return Int(*c, "select ID_SITUACAO_RR from SCA_DADOS_GARANTIA_ATUALIZACAO where ID_GARANTIA = " +
                           std::to_string(garantia) +
                           " and ID_GARANTIA_ATUALIZA = (select max(ID_GARANTIA_ATUALIZA) from "
                           "SCA_DADOS_GARANTIA_ATUALIZACAO where ID_GARANTIA = " +
                           std::to_string(garantia) + " and DTA_CADASTRO is not null)");
    };
    EXPECT_EQ(ultima(10), 3);
    EXPECT_EQ(ultima(11), 1);
    // One new row for each of claims 10 and 11, none for request 5, each with date and user. The
    // count covers the whole table, so another test that leaves such rows behind would change it.
    EXPECT_EQ(Int(*c, "select count(*) from SCA_DADOS_GARANTIA_ATUALIZACAO where DTA_CADASTRO is not null and "
                      "USUARIO_CADASTRO is not null"),
              2);
}

TEST_F(ScaniaTest, RenegotiationDeletesOpenClaimsAndRefusesOthers) {
    auto c = Oficina("VW");  // closing by request off: every warranty request
    std::string erro;
    // The exception is caught inside the lambda and only its text is carried out; if nothing is
    // thrown, `erro` stays empty and the comparison below fails.
    InSession(c->SessionId(), [&] {
        try {
            modulo->ExcluiDadosGarantiaScania(&modulo->Db(), 6375, "");
        } catch (const std::exception& e) {
            erro = e.what();
        }
    });
    // Claim 20 (open) is gone with its detail; claim 21 ("AT") refuses.
    EXPECT_EQ(erro,
              "R.R. RR-21 não está aberta. É necessário cancelar manualmente a R.R., antes de renegociar.\r\n\r\n"
              "Situação atual: AT-Em análise técnica");
    // Claim 20 had been "AT" before returning to open, so its latest history row decides, not any
    // earlier one. The deletion holds although the same call then failed on claim 21.
    EXPECT_EQ(Int(*c, "select count(*) from SCA_DADOS_GARANTIA where ID_GARANTIA = 20"), 0);
    EXPECT_EQ(Int(*c, "select count(*) from SCA_DADOS_GARANTIA_ATUALIZACAO where ID_GARANTIA = 20"), 0);
    EXPECT_EQ(Int(*c, "select count(*) from SCA_DADOS_GARANTIA_PRODUTOS where ID_GARANTIA = 20"), 0);
    EXPECT_EQ(Int(*c, "select count(*) from SCA_DADOS_GARANTIA_RECLAMACAO2 where ID_GARANTIA = 20"), 0);
    // Claim 21 refused, claim 22 was not deleted, and claim 23 belongs to the external request 4,
    // which the warranty deletion passes over.
    EXPECT_EQ(Int(*c, "select count(*) from SCA_DADOS_GARANTIA where ID_GARANTIA in (21, 22, 23)"), 3);

    // Closing by request on: only the listed request's claim; one without
    // history refuses with an empty situation.
    auto s = Oficina("SCA");
    // `modulo` now belongs to the second session, so the calls run under the id of `s`; `c` is
    // still used for the counting queries.
    InSession(s->SessionId(), [&] {
        erro.clear();
        try {
            // Listing only request 3 keeps claim 21 out of the way, which would otherwise refuse
            // as before.
            modulo->ExcluiDadosGarantiaScania(&modulo->Db(), 6375, "3");
        } catch (const std::exception& e) {
            erro = e.what();
        }
    });
    EXPECT_EQ(erro,
              "R.R. RR-22 não está aberta. É necessário cancelar manualmente a R.R., antes de renegociar.\r\n\r\n"
              "Situação atual: -");
    bool ok = false;
    InSession(s->SessionId(), [&] { ok = modulo->ExcluiDadosGarantiaScania(&modulo->Db(), 6375, "4"); });
    EXPECT_TRUE(ok);  // request 4 is external: nothing to delete
    EXPECT_EQ(Int(*c, "select count(*) from SCA_DADOS_GARANTIA where ID_GARANTIA = 23"), 1);
}

// The price-policy change of demo order 6101 reads the list the client
// stored: the listed external requests (1 and 4) take the policy and their
// parts are repriced (the discount cleared); with an empty list every
// external request does. Each case runs in a transaction rolled back after.
TEST_F(ScaniaTest, ThePricePolicyChangeFollowsTheStoredClosingList) {
    auto c = Oficina("SCA");
    const auto politica = [&](int solicitacao) {
        // A request without a policy reads as 0, which keeps it apart from policy 3 set below.
        return Int(*c, "select coalesce(POLITICA_PRECO_PECA, 0) from OFI_SOLICITACAO where EMPRESA = 1 and REVENDA = 1 "
                       "and CONTATO = 6101 and NRO_SOLICITACAO = " +
                           std::to_string(solicitacao));
    };
    // The part line's discount per cent: -1 while untouched (NULL), 0 once
    // repriced.
    const auto desconto = [&](int solicitacao) {
        return Int(*c, "select cast(coalesce(PER_DESCONTO, -1) as integer) from OFI_PECA_SOLICITADA where EMPRESA = 1 "
                       "and REVENDA = 1 and CONTATO = 6101 and NRO_SOLICITACAO = " +
                           std::to_string(solicitacao) + " and NRO_LANCAMENTO = 1");
    };
    // With "1, 4" request 3 keeps policy 0 and its untouched discount (-1); with the empty list it
    // takes policy 3 and its discount becomes 0. Request 2 stays at 0 in both cases.
    struct Caso {
        const char* lista;
        std::vector<int> politicas;  // requests 1 to 4
        int descontoSolicitacao3;
    };
    for (const Caso& caso : std::vector<Caso>{{"1, 4", {3, 0, 0, 3}, -1}, {"", {3, 0, 3, 3}, 0}}) {
        SCOPED_TRACE(caso.lista);
        // Stored anew for each case, the empty text included, because the module would otherwise
        // still hold the list of the case before.
        EXPECT_EQ(R(*c, "AtualizaListaSolicitacoesFechamentoScania", {caso.lista}).get<std::string>(), "");
        ASSERT_EQ(c->Call("TdmConexaoServer", "IniciaTransacao").result, true);
        ASSERT_TRUE(R(*c, "AlterarPoliticaPrecoPeca", {6101, 3, "E", "P", "", 10, 12.5, 0, 100}).get<bool>());
        // The extra parentheses keep the commas in the braces from being read as separate macro
        // arguments.
        EXPECT_EQ((std::vector<int>{politica(1), politica(2), politica(3), politica(4)}), caso.politicas);
        EXPECT_EQ(desconto(1), 0);
        EXPECT_EQ(desconto(3), caso.descontoSolicitacao3);
        // Without the rollback, policy 3 and the cleared discounts of the first case would still
        // be there in the second and hide whether it set them itself.
        ASSERT_EQ(c->Call("TdmConexaoServer", "RollbackTransacao").result, true);
    }
}

}  // namespace
