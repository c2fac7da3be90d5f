// The dialect as the connection applies it, one suite per database kind:
// every statement of the dialect table, given in its written form, is
// adapted by a connection of the kind into that kind's form, with its
// parameters still bound by name. The Firebird suite also runs each one on
// an embedded demo database; SQL Server and Oracle have no server here and
// are checked on the text.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "compat_banco_cases.h"
#include "dms/db/connection.h"
#include "dms/schema/create_database.h"

using namespace dms::db;

namespace {

struct Kind {
    const char* name;
    const char* compat_cases::Case::*form;
    bool runs;  // a database of this kind is at hand
};

const Kind kKinds[] = {
    {"INTERBASE", &compat_cases::Case::firebird, true},
    {"SQLSERVER", &compat_cases::Case::sqlserver, false},
    {"ORACLE", &compat_cases::Case::oracle, false},
};

// Values for the parameters the table's statements use.
Params ParamsFor(const std::string& sql) {
    Params p;
    const std::pair<const char*, ParamValue> values[] = {{"Id", 990001},  {"Usuario", 1},   {"Projeto", "P649"},
                                                         {"Marca", "VW"}, {"Prefixo", "A"}, {"Sufixo", "z"}};
    for (const auto& [name, value] : values)
        if (sql.find(std::string(":") + name) != std::string::npos) p.Add(name, value);
    return p;
}

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class QueryPerKind : public ::testing::TestWithParam<Kind> {
protected:
    static void TearDownTestSuite() {
        if (!dir_) return;
        std::filesystem::remove_all(*dir_);
        delete dir_;
        dir_ = nullptr;
    }
    // A connection of the kind; opening it makes the demo database first.
    std::unique_ptr<Connection> Connect(bool open) {
        if (open && !dir_) {
            dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                             ("dms_query_kinds_" + std::to_string(::getpid())));
            std::filesystem::remove_all(*dir_);
            std::filesystem::create_directories(*dir_);
            dms::schema::CreateDatabase((*dir_ / "demo.fdb").string(), true);
        }
        auto c = std::make_unique<Connection>();
        c->SetKind(GetParam().name);
        DriverSettings d;
        d.params = {"DataBase=" + (dir_ ? (*dir_ / "demo.fdb").string() : std::string()), "User_Name=SYSDBA"};
        c->SetDriver(d);
        c->SetBranch(1);
        if (open) c->Open();
        return c;
    }
    static std::filesystem::path* dir_;
};
std::filesystem::path* QueryPerKind::dir_ = nullptr;

TEST_P(QueryPerKind, EveryStatementTakesTheFormOfTheKind) {
    auto conn = Connect(false);
    for (const auto& c : compat_cases::kCases) {
        const std::string expected = c.*GetParam().form;
        EXPECT_EQ(conn->Adapt(c.input), expected) << c.what;
        // Already in the kind's form: unchanged.
        EXPECT_EQ(conn->Adapt(expected), expected) << c.what;
        // The parameters are bound by name whatever the form.
        EXPECT_NO_THROW((void)conn->Query(c.input, ParamsFor(c.input))) << c.what;
    }
    EXPECT_THROW((void)conn->Query("select NOME from GER_USUARIO where USUARIO = :Usuario"), DbError);
}

TEST_P(QueryPerKind, EveryStatementRunsOnTheDatabase) {
    if (!GetParam().runs) GTEST_SKIP() << "no " << GetParam().name << " server here: checked on the text";
    auto conn = Connect(true);
    // Each statement in a transaction of its own, rolled back.
    auto runs = [&](const std::string& text) {
        conn->StartTransaction();
        try {
            (void)conn->Query(text, ParamsFor(text)).Rows();
        } catch (...) {
            conn->Rollback();
            throw;
        }
        conn->Rollback();
    };
    for (const auto& c : compat_cases::kCases) {
        EXPECT_NO_THROW(runs(c.input)) << c.what << "\n" << conn->Adapt(c.input);
        // The SQL Server and Firebird forms, adapted by this connection, run too.
        for (const char* text : {c.sqlserver, c.firebird})
            EXPECT_NO_THROW(runs(text)) << c.what << " (from " << text << ")\n" << conn->Adapt(text);
    }
    // Values and rows as the statements mean them.
    EXPECT_EQ(
        conn->Query("select TOP 1 LOGIN from GER_USUARIO where USUARIO > :Usuario order by USUARIO", {{"Usuario", 1}})
            .Scalar<std::string>(),
        "VENDEDOR");
    EXPECT_EQ(conn->Query("select LOGIN + '-' + :Sufixo from GER_USUARIO where USUARIO = :Usuario",
                          {{"Usuario", 2}, {"Sufixo", "x"}})
                  .Scalar<std::string>(),
              "VENDEDOR-x");
    EXPECT_EQ(
        conn->Query("SELECT ISNULL(POLITICA_VENDAPC, 'nada') from GER_USUARIO where USUARIO = 2").Scalar<std::string>(),
        "1");
}

INSTANTIATE_TEST_SUITE_P(Kinds, QueryPerKind, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
