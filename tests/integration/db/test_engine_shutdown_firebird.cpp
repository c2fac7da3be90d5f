// Attachments the embedded engine dropped when it shut down (as it does at
// the process's end, while a background send may still hold a connection):
// closing them must not end the process. The engine stays down afterwards,
// so these cases live in an executable of their own.
#include <string>

#include <gtest/gtest.h>
#include <ibase.h>

#include "dms/db/connection.h"
#include "fb_database.h"

using namespace dms::db;

namespace {

TEST(FbEngineShutdown, ConnectionsTheEngineDroppedCloseAndDestroyQuietly) {
    dbtest::FbDatabase db("db_engine_shutdown", "CREATE TABLE PESSOA (ID INTEGER NOT NULL PRIMARY KEY);");
    auto idle = db.Connect();
    (void)idle->Query("select count(*) from PESSOA").Scalar<int>();
    auto busy = db.Connect();
    busy->StartTransaction();
    busy->Execute("insert into PESSOA (ID) values (1)");
    auto destroyed = db.Connect();
    (void)destroyed->Query("select count(*) from PESSOA").Scalar<int>();

    ASSERT_EQ(fb_shutdown(0, fb_shutrsn_app_stopped), 0);

    EXPECT_THROW((void)idle->Query("select 1 from RDB$DATABASE").Scalar<int>(), DbError);
    EXPECT_NO_THROW(idle->Close());
    EXPECT_FALSE(idle->Connected());
    EXPECT_NO_THROW(busy->Close());
    destroyed.reset();
}

}  // namespace
