// The frame of the general-functions module as a desktop client uses it: the
// library object's life cycle, the generic statement call inside the
// session's transaction, closing datasets by name, and the key flags of its
// providers, on a fresh embedded demo database.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kFG = "TdmFuncoesGeraisServer";

class FrameFuncoesGeraisTest : public dms::testing::ModuleSuite {
protected:
    // A session of company 1, branch 1, with the module created but not its
    // library object.
    static std::unique_ptr<Client> SessaoSemBiblioteca() {
        auto c = Session();
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    static std::unique_ptr<Client> Sessao() {
        auto c = SessaoSemBiblioteca();
        auto r = c->Call(kFG, "CriadmServer", {""});
        EXPECT_EQ(r.result, true);
        EXPECT_EQ(r.params[0], "1.00");
        return c;
    }
    static Json Records(Client& c, const std::string& provider, Json params, Json commandText = nullptr) {
        return c.Provider(kFG, provider, "getRecords", {{"params", std::move(params)}, {"commandText", commandText}})
            .at("packet");
    }
    static Json Flags(const Json& packet, const std::string& field) {
        for (const auto& f : packet.at("fields"))
            if (f.at("name") == field) return f.at("flags");
        ADD_FAILURE() << "no field " << field;
        return Json::array();
    }
    static Json Field(const Json& packet, const std::string& field) {
        for (const auto& f : packet.at("fields"))
            if (f.at("name") == field) return f;
        ADD_FAILURE() << "no field " << field;
        return Json::object();
    }
    static int Conta(Client& c, const std::string& sql) { return std::stoi(SqlText(c, sql).get<std::string>()); }
};

// --- the library object -------------------------------------------------------------

TEST_F(FrameFuncoesGeraisTest, CriadmServerAnswersVersionAlsoWhenItFails) {
    // A session that never opened its database connection: the object cannot
    // be bound, yet the version comes back.
    auto semBanco = Client::Connect(dms::testing::LoginOptions(Home(), Server().Port(), std::chrono::seconds(60)));
    auto falha = semBanco->Call(kFG, "CriadmServer", {"x"});
    EXPECT_EQ(falha.result, false);
    EXPECT_EQ(falha.params[0], "1.00");

    auto c = SessaoSemBiblioteca();
    auto ok = c->Call(kFG, "CriadmServer", {""});
    EXPECT_EQ(ok.result, true);
    EXPECT_EQ(ok.params[0], "1.00");
    // A second call creates another object; the module goes on working.
    EXPECT_EQ(c->Call(kFG, "CriadmServer", {""}).result, true);
    EXPECT_NO_THROW(c->Call(kFG, "VerificaVersao", {"VeskDMS", "5.19.0.1"}));
}

TEST_F(FrameFuncoesGeraisTest, LibraryOperationsNeedCriadmServerAndPassLibraryErrorsOn) {
    auto c = SessaoSemBiblioteca();
    // The module exists (a look-up works) but has no library object yet.
    EXPECT_EQ(Answer(*c, kFG, "UtilizaDataLake", {1}), true);
    EXPECT_THROW(c->Call(kFG, "VerificaVersao", {"VeskDMS", "5.19"}), ServerError);
    EXPECT_THROW(c->Call(kFG, "AtualizaJorvix", {1, 2, "{}"}), ServerError);
    EXPECT_THROW(c->Call(kFG, "BuscaFrequenciaSMS", {1, 1}), ServerError);

    ASSERT_EQ(c->Call(kFG, "CriadmServer", {""}).result, true);
    EXPECT_NO_THROW(c->Call(kFG, "VerificaVersao", {"VeskDMS", "5.19"}));
    EXPECT_NO_THROW(c->Call(kFG, "AtualizaJorvix", {7, 3, R"({"nota": 9})"}));
    // The library refuses what it cannot take, and the caller sees it.
    EXPECT_THROW(c->Call(kFG, "VerificaVersao", {"VeskDMS", "cinco"}), ServerError);
    EXPECT_THROW(c->Call(kFG, "VerificaVersao", {"", "5.19"}), ServerError);
    EXPECT_THROW(c->Call(kFG, "AtualizaJorvix", {7, 3, "não é json"}), ServerError);
    // After a refused call the object is bound again by the next one.
    EXPECT_NO_THROW(c->Call(kFG, "VerificaVersao", {"VeskDMS", "5.20"}));
}

TEST_F(FrameFuncoesGeraisTest, SessionWithoutLibraryObjectEndsCleanly) {
    {
        auto c = SessaoSemBiblioteca();
        EXPECT_EQ(Answer(*c, kFG, "UtilizaDataLake", {1}), true);
        c->Disconnect();
    }
    // The server goes on serving.
    auto c = Sessao();
    EXPECT_EQ(Answer(*c, kFG, "UtilizaDataLake", {1}), true);
}

TEST_F(FrameFuncoesGeraisTest, AccessorAnswersNullOutsideASessionWithTheModule) {
    EXPECT_EQ(dms::RetornadmFuncoesGeraisServer(), nullptr);
}

// --- generic statements ----------------------------------------------------------------

TEST_F(FrameFuncoesGeraisTest, ExecutaDMLRunsInTheSessionTransactionAndAFailureSpoilsNothing) {
    auto c = Sessao();
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    EXPECT_EQ(Answer(*c, kFG, "ExecutaDML", {nullptr, "insert into FAT_FONTE (FONTE) values (901)"}), true);
    // A duplicate key and a statement the database rejects: False, and the
    // transaction goes on with what ran before.
    EXPECT_EQ(Answer(*c, kFG, "ExecutaDML", {nullptr, "insert into FAT_FONTE (FONTE) values (901)"}), false);
    EXPECT_EQ(Answer(*c, kFG, "ExecutaDML", {nullptr, "update TABELA_QUE_NAO_EXISTE set X = 1"}), false);
    EXPECT_EQ(Answer(*c, kFG, "ExecutaDML", {nullptr, "insert into FAT_FONTE (FONTE) values (902)"}), true);
    EXPECT_EQ(Answer(*c, "TdmConexaoServer", "EmTransacao"), true);
    // The module opened and closed no transaction of its own: rolling the
    // session's back undoes both rows.
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "RollbackTransacao"), true);
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_FONTE where FONTE in (901, 902)"), 0);

    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    EXPECT_EQ(Answer(*c, kFG, "ExecutaDML", {nullptr, "insert into FAT_FONTE (FONTE) values (903)"}), true);
    EXPECT_EQ(Answer(*c, kFG, "ExecutaDML", {nullptr, "insert into FAT_FONTE (FONTE) values (903)"}), false);
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "ComitaTransacao"), true);
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_FONTE where FONTE = 903"), 1);

    // Without a transaction the statement commits on its own.
    EXPECT_EQ(Answer(*c, kFG, "ExecutaDML", {nullptr, "delete from FAT_FONTE where FONTE = 903"}), true);
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_FONTE where FONTE = 903"), 0);
}

// --- datasets ------------------------------------------------------------------------------

TEST_F(FrameFuncoesGeraisTest, FechaSdsClosesByNameAndRefusesOtherNames) {
    auto c = Sessao();
    Records(*c, "dspAux", Json::object(), "select MENU, USUARIO from GER_USUARIO_MENU");
    EXPECT_NO_THROW(c->Call(kFG, "FechaSds", {"sdsAux"}));
    EXPECT_NO_THROW(c->Call(kFG, "FechaSds", {"sdsExecutaDML"}));
    for (const char* nome : {"sdsNaoExiste", "cdsImpostos", "dspAux", ""}) {
        EXPECT_THROW(c->Call(kFG, "FechaSds", {nome}), ServerError) << nome;
    }
}

TEST_F(FrameFuncoesGeraisTest, KeyFlagsOfTheWorkAndQueueDatasets) {
    auto c = Sessao();
    // sdsAux: MENU and CONTADOR are keys where the result has them.
    Json aux = Records(*c, "dspAux", Json::object(), "select MENU, USUARIO, EMPRESA from GER_USUARIO_MENU");
    EXPECT_EQ(Flags(aux, "MENU"), Json({"update", "where", "key"}));
    EXPECT_EQ(Flags(aux, "USUARIO"), Json({"update"}));
    EXPECT_EQ(Flags(aux, "EMPRESA"), Json({"update"}));
    Json rateio = Records(*c, "dspRateio", Json::object(), "select USUARIO from GER_USUARIO_MENU");
    EXPECT_EQ(Flags(rateio, "USUARIO"), Json({"update"}));

    // sdsEnviaSMS: the contact's three keys, NOME never written, GRAVA
    // neither written nor required.
    Json sms = Records(*c, "dspEnviaSMS", Json::object(),
                       "select EMPRESA, REVENDA, CONTATO, TIPO_REMESSA as NOME, PROVIDENCIA as GRAVA, SITUACAO from "
                       "FOR_FORD_FACIL");
    for (const char* chave : {"EMPRESA", "REVENDA", "CONTATO"})
        EXPECT_EQ(Flags(sms, chave), Json({"update", "where", "key"})) << chave;
    EXPECT_EQ(Flags(sms, "NOME"), Json::array());
    EXPECT_EQ(Flags(sms, "GRAVA"), Json::array());
    EXPECT_EQ(Field(sms, "GRAVA").at("required"), false);
    EXPECT_EQ(Flags(sms, "SITUACAO"), Json({"update"}));

    // The Ford queues: their four keys.
    for (const char* provedor : {"dspFordFacil", "dspFordSEIS"}) {
        Json ford = Records(*c, provedor, {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 100}, {"Providencia", 1}});
        ASSERT_EQ(ford.at("rows").size(), 1u) << provedor;
        for (const char* chave : {"EMPRESA", "REVENDA", "CONTATO", "PROVIDENCIA"})
            EXPECT_EQ(Flags(ford, chave), Json({"update", "where", "key"})) << provedor << " " << chave;
        EXPECT_EQ(Flags(ford, "SITUACAO"), Json({"update"})) << provedor;
    }
}

TEST_F(FrameFuncoesGeraisTest, FordFacilChangeFindsItsRowByTheFourKeysAlone) {
    auto c = Sessao();
    const Json params{{"Empresa", 1}, {"Revenda", 1}, {"Contato", 100}, {"Providencia", 2}};
    Json packet = Records(*c, "dspFordFacil", params);
    ASSERT_EQ(packet.at("rows").size(), 1u);
    // The original values the client holds are stale (another user changed
    // the queue row meanwhile): only the keys locate the row.
    Json original{{"EMPRESA", 1},         {"REVENDA", 1},  {"CONTATO", 100}, {"PROVIDENCIA", 2},
                  {"TIPO_REMESSA", "AP"}, {"SITUACAO", 5}, {"INTERESSE", 77}};
    Json delta{
        {"fields", packet.at("fields")},
        {"changes",
         Json::array(
             {{{"state", "modify"}, {"original", original}, {"values", {{"TIPO_REMESSA", "NF"}, {"SITUACAO", 1}}}}})}};
    Json result = c->Provider(kFG, "dspFordFacil", "applyUpdates", {{"delta", delta}, {"maxErrors", -1}});
    EXPECT_EQ(result.at("errorCount"), 0) << result.dump();
    EXPECT_EQ(SqlText(*c,
                      "select TIPO_REMESSA || '/' || SITUACAO from FOR_FORD_FACIL where EMPRESA = 1 and REVENDA = 1 "
                      "and CONTATO = 100 and PROVIDENCIA = 2"),
              "NF/1");
    // The other row of the contact is untouched.
    EXPECT_EQ(SqlText(*c,
                      "select TIPO_REMESSA || '/' || SITUACAO from FOR_FORD_FACIL where EMPRESA = 1 and REVENDA = 1 "
                      "and CONTATO = 100 and PROVIDENCIA = 1"),
              "FL/0");
}

}  // namespace
