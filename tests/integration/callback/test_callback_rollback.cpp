// A long server method talks to its client through the callback while it
// writes in the session's transaction: only the answer true goes on; any
// other answer, or a client that drops, stops it and rolls back.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/conexao_server.h"
#include "dms/ds_server_module.h"
#include "dms/module_catalog.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/schema/create_database.h"
#include "dms/testing/support.h"
#include "dms/db/dataset.h"
#include "dms/transport/channel.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/server.h"
#include "dms/transport/session.h"

using nlohmann::json;

namespace dms {
namespace {

// Starts one server on a loopback port for the whole suite and drives it with real clients. Each
// test calls GravaLote, whose questions travel back to a lambda in the test; the answer decides
// whether the next row is inserted. Once the call ends, a test counts the rows in the table to
// tell commit from rollback. The tests share one database file, so each clears its range of
// PROCESSO values before it writes. This key goes into both the server's and the client's options,
// so the two ends use the same one.
constexpr const char* kKey = "chave-callback";

// A module with one long method: it writes one row per step, asking the
// client before each step whether to go on.
class TdmTesteLote : public ServerModuleOf<TdmTesteLote> {
public:
    static const ModuleDescription& Description() {
        static const ModuleDescription d{.moduleClass = "TdmTesteLote", .serverClass = "DSServerClassTesteLote"};
        return d;
    }
    // Clients reach the method by the text name given here, so it must match the name passed to
    // Call.
    static const transport::MethodTable& OwnMethods() {
        static const transport::MethodTable t{transport::Method("GravaLote", &TdmTesteLote::GravaLote)};
        return t;
    }
    // With passos = 3 it asks three times and inserts 7001, 7002 and 7003. With passos = 0 the
    // loop is skipped and an empty transaction is committed without a question.
    bool GravaLote(int passos, transport::Callback* cbPfMensagem) {
        TdmConexaoServer* conexao = RetornadmConexaoServer();
        if (!conexao->IniciaTransacao()) return false;
        for (int k = 1; k <= passos; ++k) {
            // The question comes before the insert, so a refusal at step k leaves k - 1 rows to
            // undo.
            if (!transport::IsYes(cbPfMensagem->Execute("lblInfo.Caption#$#Gravando " + std::to_string(k)))) {
                conexao->RollbackTransacao();
                // Sent after the rollback, so the undo does not depend on the client answering
                // once more. This answer is ignored.
                cbPfMensagem->Execute("lblInfo.Caption#$#Cancelado!  ");
                return false;
            }
            conexao->ExecutaDML("insert into GER_REGISTRO_CAPA (PROCESSO) values (" + std::to_string(7000 + k) + ")",
                                false);
        }
        return conexao->ComitaTransacao();
    }
};

class Hooks : public transport::ServerHooks {
public:
    bool Authenticate(const std::string& u, const std::string& p) override { return u == "U" && p == "P"; }
    void Connect(transport::Session& s, transport::Connection&) override {
        // The list holds a plain pointer to the session, so EndSession has to take the entry out
        // again. The drop test also watches the size of this list to learn when a session has
        // ended.
        ListaUnitDatasnap()->ListofSession.Set(s.Id(), &s);
    }
    void EndSession(transport::Session& s) override { ListaUnitDatasnap()->ForgetSession(s.Id()); }
};

class CallbackRollback : public ::testing::Test {
protected:
    // The order matters: the database path goes into the settings text, the list is in place
    // before a session can register in it, and both classes are added before the server is built.
    static void SetUpTestSuite() {
        dir = new testing::TempDir;
        const std::string db = *dir / "dms.fdb";
        schema::CreateDatabase(db, true);
        const std::string dat = "[BANCODADOS]=INTERBASE\n[DATABASE]=" + db + "\n";
        home = new testing::ServerHome(dat.c_str());
        TAplicacao::SetHomeFolder(home->path());
        SetListaUnitDatasnap(&registry);
        classes.Add({"DSServerClassDmConexao", "TdmConexaoServer", ModuleCatalog::FactoryOf<TdmConexaoServer>(),
                     [](transport::Session&) { transport::ConstructionLock::Instance().Acquire(); }});
        classes.Add({"DSServerClassTesteLote", "TdmTesteLote", ModuleCatalog::FactoryOf<TdmTesteLote>(),
                     [](transport::Session&) { transport::ConstructionLock::Instance().Acquire(); }});
        transport::ServerOptions o;
        o.filters.pc1Key = kKey;
        o.bindAddress = "127.0.0.1";
        server = new transport::DSServer(classes, hooks, o);
        // Port 0 lets the system pick a free port; Session() asks the running server which one it
        // got.
        server->SetPort(0);
        server->Start();
    }
    static void TearDownTestSuite() {
        // The server stops first because EndSession still uses the list that is set to null below.
        // The folder with the database file goes last.
        server->Stop();
        delete server;
        SetListaUnitDatasnap(nullptr);
        delete home;
        delete dir;
    }
    // Each call opens a separate client, logs in with the pair Hooks accepts and connects it to
    // the database. A failed ConectaBanco is reported, but the client is still returned.
    static std::unique_ptr<client::Client> Session() {
        client::ConnectOptions o;
        o.port = server->Port();
        o.user = "U";
        o.password = "P";
        o.pc1Key = kKey;
        auto c = client::Client::Connect(o);
        auto r = c->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});
        EXPECT_EQ(r.result, true) << r.params.dump();
        return c;
    }
    // Counts in the session of the given client. The range 7001 to 7099 covers what GravaLote
    // writes for up to 99 steps.
    static int Rows(client::Client& c) {
        return c.Call("TdmConexaoServer", "ExecutaSQLInteger",
                      {"select count(*) from GER_REGISTRO_CAPA where PROCESSO between 7001 and 7099"})
            .result.get<int>();
    }
    static void Clear(client::Client& c) {
        c.Call("TdmConexaoServer", "ExecutaDML", {"delete from GER_REGISTRO_CAPA where PROCESSO between 7001 and 7099", false});
    }

    static testing::TempDir* dir;
    static testing::ServerHome* home;
    static TListaUnitDatasnap registry;
    static transport::ServerClassRegistry classes;
    static Hooks hooks;
    static transport::DSServer* server;
};

testing::TempDir* CallbackRollback::dir = nullptr;
testing::ServerHome* CallbackRollback::home = nullptr;
TListaUnitDatasnap CallbackRollback::registry;
transport::ServerClassRegistry CallbackRollback::classes;
Hooks CallbackRollback::hooks;
transport::DSServer* CallbackRollback::server = nullptr;

TEST_F(CallbackRollback, TrueGoesOnAndCommits) {
    auto c = Session();
    Clear(*c);
    std::vector<json> seen;
    auto r = c->Call("TdmTesteLote", "GravaLote", {3, json{{"$callback", "cbPfMensagem"}}},
                     [&](const std::string&, const json& v) {
                         seen.push_back(v);
                         return json(true);
                     });
    EXPECT_EQ(r.result, true);
    // Exactly three messages: one per step and no "Cancelado" message at the end.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "lblInfo.Caption#$#Gravando 1");
    EXPECT_EQ(Rows(*c), 3);
}

TEST_F(CallbackRollback, AnythingButTrueStopsAndRollsBack) {
    auto c = Session();
    // The text "true" and the number 1 are included because only the boolean true may count as a
    // yes.
    for (json answer : {json(false), json(nullptr), json("true"), json(1)}) {
        Clear(*c);
        int calls = 0;
        auto r = c->Call("TdmTesteLote", "GravaLote", {3, json{{"$callback", "cb"}}},
                         [&](const std::string&, const json&) { return ++calls < 3 ? json(true) : answer; });
        EXPECT_EQ(r.result, false) << answer.dump();
        EXPECT_EQ(Rows(*c), 0) << answer.dump();  // the two rows written before the stop are gone
        // The transaction must be over as well, since the next answer in the loop uses this same
        // session.
        EXPECT_EQ(c->Call("TdmConexaoServer", "EmTransacao").result, false);
    }
}

TEST_F(CallbackRollback, AClientThatDropsDuringACallbackLeavesNothingWritten) {
    auto c = Session();
    Clear(*c);
    int calls = 0;
    EXPECT_THROW(c->Call("TdmTesteLote", "GravaLote", {3, json{{"$callback", "cb"}}},
                         [&](const std::string&, const json&) -> json {
                             // Cuts the connection while 7001 and 7002 are still uncommitted. The
                             // lambda goes on to return true, so it is the lost connection and not
                             // a refusal that ends the call.
                             if (++calls == 3) c->Channel().Shutdown();
                             return true;
                         }),
                 std::exception);
    auto other = Session();
    // A count is never negative, so -2 cannot be mistaken for a real answer.
    int rows = -2;
    for (int i = 0; i < 100; ++i) {  // the dropped session's clean-up runs on its own thread
        rows = Rows(*other);
        // Zero rows alone proves little, because another session does not see uncommitted rows.
        // The list shrinking to one entry, the session of `other`, shows that the dropped one has
        // ended. The pauses add up to at most two seconds.
        if (rows == 0 && ListaUnitDatasnap()->ListofSession.Size() == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(rows, 0);
}

}  // namespace
}  // namespace dms
