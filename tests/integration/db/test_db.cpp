// The database layer on embedded Firebird: parameters, types, transactions,
// clones, providers (packets and deltas) and the catalogue.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/provider.h"

using namespace dms::db;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Creates a database file with isql-fb; answers its path.
std::string CreateDatabase(const fs::path& dir, const std::string& ddl) {
    // The directory must exist first, as fopen creates only the file.
    fs::create_directories(dir);
    fs::path file = dir / "test.fdb";
    fs::path script = dir / "create.sql";
    FILE* f = std::fopen(script.c_str(), "w");
    std::fprintf(f, "CREATE DATABASE '%s' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n%s\nCOMMIT;\n", file.c_str(),
                 ddl.c_str());
    // Closing writes out the buffered text; isql-fb would otherwise read an empty or partial
    // script.
    std::fclose(f);
    std::string cmd = std::string(DMS_ISQL) + " -q -i " + script.string() + " 2>&1";
    // The exit status alone is not relied on: the database file must be there as well.
    if (std::system(cmd.c_str()) != 0 || !fs::exists(file)) throw std::runtime_error("isql-fb failed");
    return file.string();
}

// CATEGORIA has a key of two columns for the update tests, and TIPOS one column for each type to
// convert. The procedure's body holds semicolons, so SET TERM changes the terminator around it. It
// returns 3,000 rows and only then writes, which puts the write after the point where rows begin
// to stream.
const char* kSchema = R"(
CREATE TABLE CATEGORIA (EMPRESA INTEGER NOT NULL, CATEGORIA INTEGER NOT NULL,
  DESCRICAO VARCHAR(60), PRIMARY KEY (EMPRESA, CATEGORIA));
CREATE TABLE TIPOS (ID INTEGER NOT NULL PRIMARY KEY, I INTEGER, BI BIGINT, N NUMERIC(15,2),
  DB DOUBLE PRECISION, S VARCHAR(40), C CHAR(3), D DATE, T TIME, TS TIMESTAMP,
  M BLOB SUB_TYPE 1, B BLOB SUB_TYPE 0, BO BOOLEAN);
CREATE TABLE LARGA (ID INTEGER NOT NULL PRIMARY KEY, C1 INTEGER, C2 VARCHAR(30), C3 DOUBLE PRECISION,
  C4 DATE, C5 TIMESTAMP, C6 VARCHAR(30), C7 BIGINT, C8 NUMERIC(15,2), C9 VARCHAR(10));
CREATE TABLE FLUXO (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(40), N NUMERIC(15,2), TS TIMESTAMP,
  M BLOB SUB_TYPE 1, B BLOB SUB_TYPE 0, BO BOOLEAN);
CREATE TABLE MARCAS (N INTEGER);
SET TERM ^ ;
CREATE PROCEDURE GERA_E_MARCA RETURNS (N INTEGER) AS BEGIN
  N = 0; WHILE (N < 3000) DO BEGIN N = N + 1; SUSPEND; END
  INSERT INTO MARCAS VALUES (1);
END^
SET TERM ; ^
)";

// One database file serves every test of the suite, but conn_ belongs to the fixture object, which
// the test framework builds anew for each test. SetUp empties CATEGORIA and TIPOS only; a test
// that fills FLUXO clears it itself, and LARGA is filled by a single test.
class DbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps runs that go on at the same time out of each other's directory.
        dir_ = new fs::path(fs::temp_directory_path() / ("dms_db_test_" + std::to_string(::getpid())));
        // A process id can come round again, so a directory left by an earlier run is removed
        // before the database is created.
        fs::remove_all(*dir_);
        path_ = new std::string(CreateDatabase(*dir_, kSchema));
    }
    static void TearDownTestSuite() {
        // By now each test's connection is gone with its fixture, so nothing here still uses the
        // file.
        fs::remove_all(*dir_);
        delete dir_;
        delete path_;
    }

    void SetUp() override {
        conn_.SetKind("INTERBASE");
        DriverSettings d;
        d.driverName = "Firebird";
        // Settings are "Name=value" strings, the form that Param later looks up by name.
        d.params = {"DataBase=" + *path_, "User_Name=SYSDBA"};
        conn_.SetDriver(d);
        conn_.Open();
        // No transaction is open yet, so both deletes commit on their own and stay even if the
        // test rolls back later.
        conn_.ExecuteDirect("DELETE FROM CATEGORIA");
        conn_.ExecuteDirect("DELETE FROM TIPOS");
    }

    // Counts over the test's own connection, so rows of its open transaction are included. The
    // condition is appended as it stands and must bring its own WHERE.
    int Count(const std::string& where = "") {
        SQLDataSet ds("sdsCount", &conn_);
        ds.SetCommandText("SELECT COUNT(*) FROM CATEGORIA " + where);
        ds.Open();
        // COUNT returns one row even for an empty table, so no Eof check is needed.
        return ds.Fields()[0].AsInteger();
    }
    std::string Descricao(int empresa, int categoria) {
        SQLDataSet ds("sdsDesc", &conn_);
        ds.SetCommandText("SELECT DESCRICAO FROM CATEGORIA WHERE EMPRESA = :E AND CATEGORIA = :C");
        ds.ParamByName("E").SetInteger(empresa);
        ds.ParamByName("C").SetInteger(categoria);
        ds.Open();
        return ds.Eof() ? "<none>" : ds.FieldByName("DESCRICAO").AsString();
    }
    // Inserts through the test's connection: inside a transaction the row goes with a rollback,
    // outside it is committed at once. A failed ASSERT leaves only this helper, and the test
    // carries on.
    void Categoria(int empresa, int categoria, const std::string& desc) {
        SQLDataSet ds("sdsIns", &conn_);
        ds.SetCommandText("INSERT INTO CATEGORIA VALUES (:E, :C, :D)");
        ds.ParamByName("E").SetInteger(empresa);
        ds.ParamByName("C").SetInteger(categoria);
        ds.ParamByName("D").SetString(desc);
        ASSERT_EQ(ds.ExecSQL(), 1);
    }

    static fs::path* dir_;
    static std::string* path_;
    Connection conn_;
};
fs::path* DbTest::dir_ = nullptr;
std::string* DbTest::path_ = nullptr;

TEST_F(DbTest, NamedParametersAreBoundNotPasted) {
    Categoria(1, 1, "O'Brien: peças");
    SQLDataSet ds("sdsConsulta", &conn_);
    // The line break ends the "--" comment, so the WHERE belongs to the statement. Emp stands in
    // two conditions, and its single value must reach both places.
    ds.SetCommandText(
        "SELECT 'a:b' AS LIT, DESCRICAO /* :Comentario */ FROM CATEGORIA -- :Linha\n"
        "WHERE DESCRICAO = :Desc AND EMPRESA = :Emp AND CATEGORIA >= :Emp");
    ASSERT_EQ(ds.Params().Count(), 2u);  // comments and quotes hold no parameter; Emp once
    EXPECT_EQ(ds.Params()[0].Name(), "Desc");
    // Parameter names are found whatever their case: the text has Desc.
    ds.ParamByName("desc").SetString("O'Brien: peças");
    ds.ParamByName("Emp").SetInteger(1);
    ds.Open();
    ASSERT_FALSE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("LIT").AsString(), "a:b");
    EXPECT_EQ(ds.FieldByName("DESCRICAO").AsString(), "O'Brien: peças");
    // An unknown name is an error and does not add a parameter.
    EXPECT_THROW(ds.ParamByName("Nada"), DbError);

    // A value that looks like SQL stays a value.
    ds.Close();
    // Pasted into the text, this would make the condition true for the row; as a bound value it
    // equals no description.
    ds.ParamByName("Desc").SetString("x' OR '1'='1");
    ds.Open();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(Count(), 1);
}

TEST_F(DbTest, ParameterValuesSurviveATextChangeInBeforeOpen) {
    Categoria(1, 5, "Motor");
    SQLDataSet ds("sdsCat", &conn_);
    ds.SetCommandText("SELECT DESCRICAO FROM CATEGORIA WHERE CATEGORIA = :Cat");
    // The value is set before Open, while the handler below replaces the text during Open. If the
    // new text started with fresh parameters, the 5 would be lost and no row found.
    ds.ParamByName("Cat").SetInteger(5);
    int afterOpen = 0, afterClose = 0;
    ds.SetBeforeOpen([](SQLDataSet& d) { d.SetCommandText(d.CommandText() + " AND EMPRESA = 1"); });
    ds.SetAfterOpen([&](SQLDataSet& d) {
        ++afterOpen;
        // Set in the after-open handler, the flags must still be on the field when Open has
        // returned.
        d.FieldByName("descricao").SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    });
    ds.SetAfterClose([&](SQLDataSet&) { ++afterClose; });
    ds.Open();
    EXPECT_EQ(ds.FieldByName("DESCRICAO").AsString(), "Motor");
    EXPECT_EQ(ds.FieldByName("DESCRICAO").ProviderFlags(), unsigned(pfInUpdate | pfInWhere | pfInKey));
    EXPECT_EQ(afterOpen, 1);
    EXPECT_THROW(ds.SetCommandText("SELECT 1 FROM RDB$DATABASE"), DbError);  // open
    ds.Close();
    // Closing a closed dataset does nothing, so the handler has run once.
    ds.Close();
    EXPECT_EQ(afterClose, 1);
}

TEST_F(DbTest, TypesRoundTrip) {
    SQLDataSet ins("sdsIns", &conn_);
    ins.SetCommandText("INSERT INTO TIPOS VALUES (:ID, :I, :BI, :N, :DB, :S, :C, :D, :T, :TS, :M, :B, :BO)");
    ins.ParamByName("ID").SetInteger(1);
    ins.ParamByName("I").SetInteger(-42);
    ins.ParamByName("BI").SetInt64(12345678901234LL);
    ins.ParamByName("N").SetFloat(1234.56);
    ins.ParamByName("DB").SetFloat(0.1);
    ins.ParamByName("S").SetString("Acessórios");
    ins.ParamByName("C").SetString("S");
    // Dates are day numbers counted from 1899-12-30 and times are fractions of a day: 08:01:22.5
    // is 28,882.5 of 86,400 seconds, about 0.3343. A timestamp is the sum of both.
    ins.ParamByName("D").SetDate(46372);                             // 2026-12-16
    ins.ParamByName("T").SetTime((8 * 3600 + 60 + 22.5) / 86400.0);  // 08:01:22.500
    ins.ParamByName("TS").SetDateTime(46372 + (8 * 3600 + 60 + 22.123) / 86400.0);
    // Longer than the 32,765 bytes a VARCHAR can hold, so the value has to go through as a real
    // text blob.
    std::string longText(40000, 'x');
    ins.ParamByName("M").SetString(longText);
    // The length is given because the first byte is zero, and a plain C string would end there.
    ins.ParamByName("B").SetBlob(std::string("\0\1\2\xff", 4));
    ins.ParamByName("BO").SetBoolean(true);
    ASSERT_EQ(ins.ExecSQL(), 1);

    SQLDataSet ds("sdsTipos", &conn_);
    ds.SetCommandText("SELECT * FROM TIPOS");
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1u);
    // What a column must report about itself: the size is the declared length for strings and 0
    // for other types, and required follows NOT NULL.
    struct Expect {
        const char* name;
        FieldType type;
        int size;
        bool required;
    };
    // NUMERIC is reported as Double. S has size 40, its length in characters, although UTF-8 may
    // need several bytes for each.
    const Expect expect[] = {
        {"ID", FieldType::Integer, 0, true},   {"I", FieldType::Integer, 0, false}, {"BI", FieldType::BigInt, 0, false},
        {"N", FieldType::Double, 0, false},    {"DB", FieldType::Double, 0, false}, {"S", FieldType::String, 40, false},
        {"C", FieldType::String, 3, false},    {"D", FieldType::Date, 0, false},    {"T", FieldType::Time, 0, false},
        {"TS", FieldType::DateTime, 0, false}, {"M", FieldType::Memo, 0, false},    {"B", FieldType::Blob, 0, false},
        {"BO", FieldType::Boolean, 0, false}};
    // Checked before the loop, so a column missing from the list above cannot go unnoticed.
    ASSERT_EQ(ds.FieldCount(), std::size(expect));
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.name);
        const Field& f = ds.FieldByName(e.name);
        EXPECT_EQ(f.Type(), e.type);
        EXPECT_EQ(f.Size(), e.size);
        EXPECT_EQ(f.Required(), e.required);
    }
    EXPECT_EQ(ds.FieldByName("I").AsInteger(), -42);
    EXPECT_EQ(ds.FieldByName("BI").AsInt64(), 12345678901234LL);
    EXPECT_DOUBLE_EQ(ds.FieldByName("N").AsFloat(), 1234.56);
    // AsString writes for the reader, with a decimal comma and the day first in dates.
    EXPECT_EQ(ds.FieldByName("N").AsString(), "1234,56");
    EXPECT_DOUBLE_EQ(ds.FieldByName("DB").AsFloat(), 0.1);
    EXPECT_EQ(ds.FieldByName("S").AsString(), "Acessórios");
    EXPECT_EQ(ds.FieldByName("C").AsString(), "S");  // CHAR padding trimmed
    EXPECT_EQ(ds.FieldByName("D").AsDateTime(), 46372);
    EXPECT_EQ(ds.FieldByName("D").AsString(), "16/12/2026");
    // The half second is cut off, not rounded up to 23.
    EXPECT_EQ(ds.FieldByName("T").AsString(), "08:01:22");
    EXPECT_EQ(ds.FieldByName("TS").AsString(), "16/12/2026 08:01:22");
    EXPECT_EQ(ds.FieldByName("M").AsString(), longText);
    EXPECT_EQ(ds.FieldByName("B").AsString(), std::string("\0\1\2\xff", 4));
    EXPECT_TRUE(ds.FieldByName("BO").AsBoolean());

    DataSetProvider dsp("dspTipos", &ds);
    // Rows are arrays in column order, so index 7 is D, 8 is T, 9 is TS, 11 is B and 12 is BO.
    json row = dsp.GetRecords(json::object())["rows"][0];
    // The packet uses ISO dates and keeps milliseconds, unlike the texts from AsString.
    EXPECT_EQ(row[7], "2026-12-16");
    EXPECT_EQ(row[8], "08:01:22.500");
    EXPECT_EQ(row[9], "2026-12-16T08:01:22.123");
    // Blobs travel as Base64: bytes 00 01 02 become AAEC, and the lone FF becomes /w==.
    EXPECT_EQ(row[11], "AAEC/w==");
    EXPECT_EQ(row[12], true);
}

TEST_F(DbTest, NullsEmptyResultsAndFieldLookup) {
    // Only the key is given, so every other column is null.
    conn_.ExecuteDirect("INSERT INTO TIPOS (ID) VALUES (1)");
    SQLDataSet ds("sdsTipos", &conn_);
    ds.SetCommandText("SELECT I, S, D, M FROM TIPOS WHERE ID = :Id");
    ds.ParamByName("Id").SetInteger(1);
    ds.Open();
    ASSERT_FALSE(ds.Eof());
    for (const char* name : {"I", "S", "D", "M"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ds.FieldByName(name).IsNull());
        // A null reads as the empty value of the type asked for, so only IsNull can tell it from a
        // stored "" or 0.
        EXPECT_EQ(ds.FieldByName(name).AsString(), "");
        EXPECT_EQ(ds.FieldByName(name).AsInteger(), 0);
        EXPECT_EQ(ds.FieldByName(name).AsFloat(), 0.0);
    }
    // Both lookups ignore case and give the same object. For an unknown name FindField answers
    // null, while FieldByName throws.
    EXPECT_EQ(&ds.FieldByName("s"), ds.FindField("S"));
    EXPECT_EQ(ds.FindField("NADA"), nullptr);
    EXPECT_THROW(ds.FieldByName("NADA"), DbError);
    ds.Next();
    EXPECT_TRUE(ds.Eof());

    // a null parameter finds nothing with "=", and an empty result is Eof at once
    ds.Close();
    // Clear leaves the parameter in place with a null value.
    ds.ParamByName("Id").Clear();
    ds.Open();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecordCount(), 0u);
    // The columns are known even when no row came back.
    EXPECT_EQ(ds.FieldCount(), 4u);
}

TEST_F(DbTest, CursorWalksAllRows) {
    for (int i = 1; i <= 3; ++i) Categoria(1, i, "C" + std::to_string(i));
    SQLDataSet ds("sdsCat", &conn_);
    ds.SetCommandText("SELECT CATEGORIA FROM CATEGORIA ORDER BY CATEGORIA");
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3u);
    int sum = 0;
    for (; !ds.Eof(); ds.Next()) sum += ds.FieldByName("CATEGORIA").AsInteger();
    EXPECT_EQ(sum, 6);
    // Going back after Eof works because the dataset holds the rows it fetched; a cursor reads
    // forward only.
    ds.First();
    EXPECT_EQ(ds.FieldByName("CATEGORIA").AsInteger(), 1);
}

TEST_F(DbTest, StatementErrorsCarryTheDriverMessage) {
    SQLDataSet ds("sdsErr", &conn_);
    ds.SetCommandText("SELECT * FROM TABELA_QUE_NAO_EXISTE");
    try {
        ds.Open();
        FAIL() << "no error";
    } catch (const DbError& e) {
        // The engine's text must get through, as it names the table that was not found.
        EXPECT_NE(std::string(e.what()).find("TABELA_QUE_NAO_EXISTE"), std::string::npos) << e.what();
    }
    // A failed Open leaves the dataset closed.
    EXPECT_FALSE(ds.Active());
}

TEST_F(DbTest, TransactionsCommitAndRollBack) {
    EXPECT_FALSE(conn_.InTransaction());
    conn_.StartTransaction();
    EXPECT_TRUE(conn_.InTransaction());
    // Transactions do not nest. The refused start leaves the first one open, and the rollback
    // below still undoes its insert.
    EXPECT_THROW(conn_.StartTransaction(), DbError);
    Categoria(1, 1, "Desfeita");
    // The count runs on the same connection, so it sees the uncommitted row.
    EXPECT_EQ(Count(), 1);
    conn_.Rollback();
    EXPECT_EQ(Count(), 0);

    conn_.StartTransaction();
    Categoria(1, 2, "Gravada");
    conn_.Commit();
    EXPECT_FALSE(conn_.InTransaction());
    // With no transaction open, Commit and Rollback are errors and not silent no-ops.
    EXPECT_THROW(conn_.Commit(), DbError);
    EXPECT_THROW(conn_.Rollback(), DbError);
    // Without a transaction each statement commits on its own: a second
    // connection sees it at once.
    Categoria(1, 3, "Autocommit");
    auto other = conn_.Clone();
    other->Open();
    SQLDataSet ds("sdsOther", other.get());
    ds.SetCommandText("SELECT COUNT(*) FROM CATEGORIA");
    ds.Open();
    // "Gravada" and "Autocommit"; "Desfeita" went with the rollback.
    EXPECT_EQ(ds.Fields()[0].AsInteger(), 2);
}

TEST_F(DbTest, CloneWritesOutsideTheSessionTransaction) {
    conn_.StartTransaction();
    Categoria(1, 1, "Da sessão");
    // A clone takes over the kind and the driver settings but starts closed, without a share in
    // the open transaction.
    auto clone = conn_.Clone();
    EXPECT_FALSE(clone->Connected());
    EXPECT_EQ(clone->Kind(), "INTERBASE");
    EXPECT_EQ(clone->Driver().params, conn_.Driver().params);
    clone->Open();
    // The key differs from the session's uncommitted (1, 1), so this insert need not wait for that
    // transaction to end. It commits on its own, before the session rolls back.
    clone->ExecuteDirect("INSERT INTO CATEGORIA VALUES (1, 2, 'Do clone')");
    clone->Close();
    conn_.Rollback();
    EXPECT_EQ(Descricao(1, 1), "<none>");
    EXPECT_EQ(Descricao(1, 2), "Do clone");
}

TEST_F(DbTest, TraceShowsStatementAndParameters) {
    std::vector<std::string> lines;
    // Set after SetUp has run its statements, so the only line expected is the one from Open.
    conn_.SetTraceCallback([&](const std::string& l) { lines.push_back(l); });
    SQLDataSet ds("sdsCat", &conn_);
    ds.SetCommandText("SELECT *\nFROM CATEGORIA WHERE EMPRESA = :Empresa AND DESCRICAO = :Desc");
    ds.ParamByName("Empresa").SetInteger(7);
    ds.ParamByName("Desc").SetString("D'Água");
    ds.Open();
    ASSERT_EQ(lines.size(), 1u);
    // The line break in the text becomes a space, keeping a statement on one line. Strings are
    // shown in quotes with inner quotes doubled, so D'Água reads 'D''Água', while numbers stand
    // bare.
    EXPECT_EQ(lines[0],
              "SELECT * FROM CATEGORIA WHERE EMPRESA = :Empresa AND DESCRICAO = :Desc "
              "[Empresa=7; Desc='D''Água']");
}

TEST_F(DbTest, GetRecordsAnswersThePacket) {
    Categoria(1, 1, "Acessórios");
    // The quotes and the line break must be escaped for the packet to remain valid JSON.
    Categoria(1, 2, "Motor \"V8\"\n");
    Categoria(2, 1, "Outra empresa");
    SQLDataSet ds("sdsCategoria", &conn_);
    ds.SetCommandText(
        "SELECT EMPRESA, CATEGORIA, DESCRICAO FROM CATEGORIA WHERE EMPRESA = :Empresa ORDER BY CATEGORIA");
    // SetProviderFlags replaces a field's whole set of flags: each field first gets update alone,
    // then EMPRESA gets its full set.
    ds.SetAfterOpen([](SQLDataSet& d) {
        for (const Field& f : d.Fields()) d.FieldByName(f.Name()).SetProviderFlags(pfInUpdate);
        d.FieldByName("EMPRESA").SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    });
    DataSetProvider dsp("dspCategoria", &ds);
    // Parameters are matched by name from the JSON object.
    json packet = dsp.GetRecords({{"Empresa", 1}});
    // Flags appear by name; a field that is not a string has size 0.
    EXPECT_EQ(packet["fields"][0], json({{"name", "EMPRESA"},
                                         {"type", "integer"},
                                         {"size", 0},
                                         {"required", true},
                                         {"flags", {"update", "where", "key"}}}));
    EXPECT_EQ(
        packet["fields"][2],
        json({{"name", "DESCRICAO"}, {"type", "string"}, {"size", 60}, {"required", false}, {"flags", {"update"}}}));
    EXPECT_EQ(packet["rows"], json::parse(R"([[1,1,"Acessórios"],[1,2,"Motor \"V8\"\n"]])"));
    EXPECT_FALSE(ds.Active());  // closed again
    // The streamed text is the same packet.
    EXPECT_EQ(json::parse(dsp.GetRecordsText({{"Empresa", 1}})), packet);
    // The same provider serves another value, and no row of the first company remains.
    EXPECT_EQ(dsp.GetRecords({{"Empresa", 2}})["rows"].size(), 1u);
}

// Collects what a streamed read writes; may fail on its nth write.
struct Coletor : RowsTextSink {
    std::string text;
    int writes = 0;
    // Writes are counted from 1, so the default 0 never fails.
    int failOn = 0;
    void Write(std::string_view t) override {
        // Thrown before the text is added, so a failed write leaves nothing of itself behind.
        if (++writes == failOn) throw std::runtime_error("disco cheio");
        text += t;
    }
};

// The packet as a streamed read gives it: the head, the rows the sink got, the tail.
std::string Reassembled(const PacketStream& p, const Coletor& c) {
    // When rows were streamed, the packet's own text stops at the opening of the row array, so the
    // closing "]}" is added here. Otherwise that text is already the whole packet and the sink is
    // not used.
    return p.rowsStreamed ? p.text + c.text + "]}" : p.text;
}

TEST_F(DbTest, AStreamedReadIsTheSamePacket) {
    // SetUp does not clear FLUXO, so the block does it. The divisors 7, 5 and 9 spread nulls over
    // the columns in ever new combinations: row 0 has no S but has a memo and a blob, row 1 has S
    // and neither of the others.
    conn_.ExecuteDirect(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN DELETE FROM FLUXO; WHILE (I < 5000) DO BEGIN "
        "INSERT INTO FLUXO VALUES (:I, IIF(MOD(:I, 7) = 0, NULL, 'Peça \"' || :I || '\"' || ASCII_CHAR(10)), "
        ":I / 8.0, TIMESTAMP '2026-12-18 08:00:00' + :I / 1440.0, IIF(MOD(:I, 5) = 0, 'memo ' || :I, NULL), "
        "IIF(MOD(:I, 9) = 0, x'00FF10', NULL), MOD(:I, 2) = 0); I = I + 1; END END");
    SQLDataSet ds("sdsFluxo", &conn_);
    ds.SetCommandText("SELECT * FROM FLUXO WHERE ID < :N ORDER BY ID");
    DataSetProvider dsp("dspFluxo", &ds);
    // Rows are streamed from 2,048 on (eight batches of 256 fetched with more to come).
    const struct {
        int rows;
        bool streamed;
    } cases[] = {{0, false}, {10, false}, {2047, false}, {2048, true}, {2049, true}, {5000, true}};
    // The counts cover an empty result, a short one and both sides of the limit: 2,047 rows come
    // in one piece, 2,048 are streamed.
    for (const auto& c : cases) {
        Coletor sink;
        // The given prefix opens an object that is not closed here, so the two results are
        // compared as text and not parsed.
        const PacketStream p = dsp.GetRecordsStreamed({{"N", c.rows}}, std::nullopt, "{\"packet\":", sink);
        EXPECT_EQ(p.rowsStreamed, c.streamed) << c.rows;
        EXPECT_EQ(Reassembled(p, sink), dsp.GetRecordsText({{"N", c.rows}}, std::nullopt, "{\"packet\":")) << c.rows;
        EXPECT_FALSE(ds.Active());
    }
    // A dataset open before keeps every row, streamed or not.
    ds.ParamByName("N").SetInteger(1);
    // Opened with N = 1 it holds only row 0; the read that follows must replace that with its own
    // 4,000 rows.
    ds.Open();
    Coletor sink;
    const PacketStream p = dsp.GetRecordsStreamed({{"N", 4000}}, std::nullopt, "", sink);
    ASSERT_TRUE(p.rowsStreamed);
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 4000u);
    // IDs start at 0, so the last of 4,000 rows is 3999.
    EXPECT_EQ(ds.Rows().back()[0].AsInteger(), 3999);
    EXPECT_EQ(json::parse(Reassembled(p, sink))["rows"].size(), 4000u);
}

TEST_F(DbTest, AStreamedReadThatFailsRaisesItsError) {
    conn_.ExecuteDirect(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN DELETE FROM FLUXO; WHILE (I < 5000) DO BEGIN "
        "INSERT INTO FLUXO (ID, S) VALUES (:I, 'linha ' || :I); I = I + 1; END END");
    SQLDataSet ds("sdsFluxo", &conn_);
    ProviderOptions o;
    // The failing statements are passed in as command text, which a provider refuses unless this
    // is set.
    o.allowCommandText = true;
    DataSetProvider dsp("dspFluxo", &ds, o);
    // The statement fails at its 4,000th row, after the rows began to stream.
    Coletor sink;
    // ID 3999 is the 4,000th row and divides by zero. The sink may already hold rows by then, so
    // its text is no full packet when the error arrives.
    EXPECT_THROW(dsp.GetRecordsStreamed(json::object(), std::string("SELECT ID, 1 / (ID - 3999) FROM FLUXO ORDER BY ID"),
                                        "", sink),
                 DbError);
    EXPECT_FALSE(ds.Active());
    // The sink fails on its first write.
    Coletor failing;
    failing.failOn = 1;
    try {
        dsp.GetRecordsStreamed(json::object(), std::string("SELECT * FROM FLUXO"), "", failing);
        FAIL() << "the sink's failure was not raised";
    } catch (const std::runtime_error& e) {
        // The sink's own exception arrives with its message unchanged, not as a database error.
        EXPECT_STREQ(e.what(), "disco cheio");
    }
    // The provider and its connection serve the next read.
    Coletor next;
    // Neither failure may leave an open statement or a stopped dataset behind, so this read must
    // deliver all 5,000 rows.
    const PacketStream p = dsp.GetRecordsStreamed(json::object(), std::string("SELECT ID FROM FLUXO"), "", next);
    EXPECT_TRUE(p.rowsStreamed);
    EXPECT_EQ(json::parse(Reassembled(p, next))["rows"].size(), 5000u);
}

// A selectable procedure that writes after its rows fails in the read-only
// transaction of plain selects once it is known, and runs again read-write:
// its rows are answered once.
TEST_F(DbTest, ASelectRunAgainForWritingAnswersItsRowsOnce) {
    SQLDataSet ds("sdsGera", &conn_);
    ds.SetCommandText("SELECT N FROM GERA_E_MARCA");
    DataSetProvider dsp("dspGera", &ds);
    // The first run and the later ones may take different paths, depending on what is already
    // known of the statement. Each must give the same rows.
    for (int run = 0; run < 3; ++run) {
        Coletor sink;
        // The write comes after row 3,000, past the 2,048 from which rows are streamed, so a
        // second execution could repeat rows the sink already has.
        const PacketStream p = dsp.GetRecordsStreamed(json::object(), std::nullopt, "", sink);
        const json rows = json::parse(Reassembled(p, sink))["rows"];
        // Rows answered twice would show here as more than 3,000.
        ASSERT_EQ(rows.size(), 3000u) << run;
        EXPECT_EQ(rows.back(), json::array({3000}));
        // A plain Open has to cope with the same procedure, without a sink.
        ds.Open();
        EXPECT_EQ(ds.RecordCount(), 3000u) << run;
        ds.Close();
    }
}

TEST_F(DbTest, CommandTextOnlyWhereTheProviderAllowsIt) {
    Categoria(1, 1, "A");
    SQLDataSet ds("sdsSel", &conn_);
    ds.SetCommandText("SELECT EMPRESA FROM CATEGORIA");
    DataSetProvider closed("dspFixo", &ds);
    try {
        // The text is refused before it runs: the row is still counted below, and the dataset
        // keeps its own command text.
        closed.GetRecords(json::object(), std::string("DELETE FROM CATEGORIA"));
        FAIL();
    } catch (const DbError& e) {
        // The message names the provider, so the caller can tell which one refused.
        EXPECT_NE(std::string(e.what()).find("dspFixo"), std::string::npos);
    }
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(ds.CommandText(), "SELECT EMPRESA FROM CATEGORIA");

    ProviderOptions o;
    o.allowCommandText = true;
    DataSetProvider open("dspSelRegistro", &ds, o);
    // Parameters are bound to the text passed in: C does not occur in the dataset's own statement.
    json p = open.GetRecords({{"C", 1}}, std::string("SELECT DESCRICAO FROM CATEGORIA WHERE CATEGORIA = :C"));
    EXPECT_EQ(p["rows"], json::parse(R"([["A"]])"));
}

TEST_F(DbTest, ExecuteAnswersRowsAffected) {
    Categoria(1, 1, "A");
    Categoria(1, 2, "B");
    SQLDataSet ds("sdsUpd", &conn_);
    ds.SetCommandText("UPDATE CATEGORIA SET DESCRICAO = :D WHERE EMPRESA = :E");
    DataSetProvider dsp("dspUpd", &ds);
    // Both rows have EMPRESA 1, so both are changed and counted.
    EXPECT_EQ(dsp.Execute({{"D", "Z"}, {"E", 1}}), 2);
    EXPECT_EQ(Descricao(1, 2), "Z");
}

// Sends lists of changes through a provider and reads the table afterwards. Each test starts from
// two committed rows, (1, 1) and (1, 2). A test that wants rows found by key calls ByKey before
// Apply; without it the dataset's default flags hold.
class ApplyTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        Categoria(1, 1, "Acessórios");
        Categoria(1, 2, "Motor");
        // The dataset is a member built without a connection, so it gets one here, once the base
        // SetUp has opened it.
        ds_.SetConnection(&conn_);
        // No table name is given to the provider in Apply, so it has to find CATEGORIA in this
        // text, past the alias.
        ds_.SetCommandText("select c.* from CATEGORIA c where c.EMPRESA = :Empresa");
    }
    // Marks EMPRESA and CATEGORIA as the key and leaves the other fields as values to write. It
    // only installs a handler: the flags are set when the dataset opens.
    void ByKey() {
        ds_.SetAfterOpen([](SQLDataSet& d) {
            for (const Field& f : d.Fields()) d.FieldByName(f.Name()).SetProviderFlags(pfInUpdate);
            for (const char* k : {"EMPRESA", "CATEGORIA"})
                d.FieldByName(k).SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
        });
    }
    // Builds a new provider for each call, so the mode applies to that call alone. maxErrors is
    // how many failed rows are tolerated before everything is undone, and -1 sets no limit. The
    // packet's field list is empty, so names and types have to come from the dataset.
    json Apply(const json& changes, int maxErrors, UpdateMode mode) {
        ProviderOptions o;
        o.updateMode = mode;
        DataSetProvider dsp("dspCategoria", &ds_, o);
        return dsp.ApplyUpdates({{"fields", json::array()}, {"changes", changes}}, maxErrors);
    }
    SQLDataSet ds_{"sdsCategoria"};
};

TEST_F(ApplyTest, InsertModifyDeleteByKey) {
    ByKey();
    json r = Apply(json::parse(R"([
        {"state": "insert", "values": {"EMPRESA": 1, "CATEGORIA": 7, "DESCRICAO": "Pneus"}},
        {"state": "modify", "original": {"EMPRESA": 1, "CATEGORIA": 2, "DESCRICAO": "outro texto"},
                            "values": {"DESCRICAO": "Motor e câmbio"}},
        {"state": "delete", "original": {"EMPRESA": 1, "CATEGORIA": 1, "DESCRICAO": "qualquer"}}])"),
                   -1, UpdateMode::WhereKeyOnly);
    EXPECT_EQ(r, json::parse(R"({"errorCount": 0, "errors": []})"));
    EXPECT_EQ(Descricao(1, 7), "Pneus");
    EXPECT_EQ(Descricao(1, 2), "Motor e câmbio");  // the stale description does not matter by key
    EXPECT_EQ(Descricao(1, 1), "<none>");
    // The transaction used for the changes has ended; none is left open for the caller.
    EXPECT_FALSE(conn_.InTransaction());
}

TEST_F(ApplyTest, WhereAllDetectsAStaleRow) {
    // default flags: every field in update and where
    json r = Apply(json::parse(R"([
        {"state": "modify", "original": {"EMPRESA": 1, "CATEGORIA": 2, "DESCRICAO": "Motor"},
                            "values": {"DESCRICAO": "Novo"}},
        {"state": "modify", "original": {"EMPRESA": 1, "CATEGORIA": 1, "DESCRICAO": "Mudou antes"},
                            "values": {"DESCRICAO": "Perdida"}},
        {"state": "delete", "original": {"EMPRESA": 1, "CATEGORIA": 9, "DESCRICAO": null}}])"),
                   -1, UpdateMode::WhereAll);
    // The second change expects "Mudou antes" where "Acessórios" is stored, and the third names a
    // row that does not exist. Neither finds its row, and with no limit on errors the first change
    // still counts.
    EXPECT_EQ(r["errorCount"], 2);
    ASSERT_EQ(r["errors"].size(), 2u);
    // The index is the change's position in the list, counted from 0.
    EXPECT_EQ(r["errors"][0]["index"], 1);
    EXPECT_EQ(r["errors"][0]["message"], "Registro não encontrado ou alterado por outro usuário.");
    EXPECT_EQ(r["errors"][1]["index"], 2);
    EXPECT_EQ(Descricao(1, 2), "Novo");  // the good row is committed
    EXPECT_EQ(Descricao(1, 1), "Acessórios");
}

TEST_F(ApplyTest, ExceedingMaxErrorsRollsBackEverything) {
    ByKey();
    const json changes = json::parse(R"([
        {"state": "insert", "values": {"EMPRESA": 1, "CATEGORIA": 8, "DESCRICAO": "Nova"}},
        {"state": "insert", "values": {"EMPRESA": 1, "CATEGORIA": 1, "DESCRICAO": "Chave repetida"}},
        {"state": "delete", "original": {"EMPRESA": 1, "CATEGORIA": 2}}])");
    // With no error tolerated, the repeated key at index 1 ends the apply: the insert before it is
    // undone and the delete after it is not tried.
    json r = Apply(changes, 0, UpdateMode::WhereKeyOnly);
    EXPECT_EQ(r["errorCount"], 1);
    EXPECT_EQ(r["errors"][0]["index"], 1);
    // The two rows from SetUp; category 8 was undone.
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Descricao(1, 8), "<none>");
    EXPECT_EQ(Descricao(1, 2), "Motor");  // the apply stopped at the error

    // Inside the caller's transaction only the apply's own writes are undone.
    conn_.StartTransaction();
    // Written before the apply in the same transaction, so undoing the apply must stop short of
    // this row.
    Categoria(1, 3, "Do chamador");
    r = Apply(changes, 0, UpdateMode::WhereKeyOnly);
    EXPECT_EQ(r["errorCount"], 1);
    // The apply may not end a transaction it did not start; the caller commits below.
    ASSERT_TRUE(conn_.InTransaction());
    EXPECT_EQ(Descricao(1, 3), "Do chamador");
    EXPECT_EQ(Descricao(1, 8), "<none>");
    conn_.Commit();
    EXPECT_EQ(Descricao(1, 3), "Do chamador");

    // With room for the error, the other rows are written.
    r = Apply(changes, 1, UpdateMode::WhereKeyOnly);
    EXPECT_EQ(r["errorCount"], 1);
    EXPECT_EQ(Descricao(1, 8), "Nova");
    // The delete comes after the failed insert, so the apply went on past the error.
    EXPECT_EQ(Descricao(1, 2), "<none>");
}

TEST_F(ApplyTest, NamesOutsideTheDatasetAreRefused) {
    ByKey();
    // Each change fails for its own reason: a column name that carries SQL, an original field the
    // dataset lacks, a key without EMPRESA, a number for a text column and an unknown state. They
    // are counted row by row, and none writes anything.
    json r = Apply(json::parse(R"([
        {"state": "insert", "values": {"EMPRESA": 1, "CATEGORIA": 9, "DESCRICAO = 'x', EMPRESA": "y"}},
        {"state": "modify", "original": {"EMPRESA": 1, "CATEGORIA": 2, "SENHA": 1},
                            "values": {"DESCRICAO": "x"}},
        {"state": "modify", "original": {"CATEGORIA": 2}, "values": {"DESCRICAO": "sem chave"}},
        {"state": "insert", "values": {"EMPRESA": 1, "CATEGORIA": 9, "DESCRICAO": 5}},
        {"state": "replace", "values": {}}])"),
                   -1, UpdateMode::WhereKeyOnly);
    EXPECT_EQ(r["errorCount"], 5);
    EXPECT_EQ(Descricao(1, 2), "Motor");
    EXPECT_EQ(Count(), 2);

    // A table name that is not a plain identifier never reaches the text.
    ProviderOptions o;
    o.tableName = "CATEGORIA; DROP TABLE TIPOS";
    DataSetProvider dsp("dspMal", &ds_, o);
    // The list of changes is empty and the call still throws, so the table name is checked even
    // when there is no row to write.
    EXPECT_THROW(dsp.ApplyUpdates({{"changes", json::array()}}, -1), DbError);
}

TEST_F(ApplyTest, TableNameFromOverrideOrCallback) {
    ByKey();
    // The text names another table, so the result shows which source was used.
    ds_.SetCommandText("select 1 as UM from RDB$DATABASE");
    ProviderOptions o;
    o.onGetTableName = [](SQLDataSet&) { return std::string("CATEGORIA"); };
    DataSetProvider dsp("dspCb", &ds_, o);
    // The callback goes before the table found in the text.
    EXPECT_EQ(dsp.ResolveTableName(), "CATEGORIA");
    o.onGetTableName = nullptr;
    DataSetProvider plain("dspPlain", &ds_, o);
    // With neither a callback nor a set name, the first table after FROM is used.
    EXPECT_EQ(plain.ResolveTableName(), "RDB$DATABASE");
}

TEST_F(DbTest, PrimaryKeyColumnsInKeyOrder) {
    // The name is given in lower case and still found. The vectors are compared in order, so the
    // columns must come as the key declares them.
    EXPECT_EQ(conn_.PrimaryKeyColumns("categoria"), (std::vector<std::string>{"EMPRESA", "CATEGORIA"}));
    EXPECT_EQ(conn_.PrimaryKeyColumns("TIPOS"), (std::vector<std::string>{"ID"}));
    // An unknown table gives an empty list, not an error.
    EXPECT_TRUE(conn_.PrimaryKeyColumns("NAO_EXISTE").empty());
}

TEST_F(DbTest, PacketOfTenThousandRowsIsFast) {
    // Fills LARGA with IDs 0 to 9999 inside the engine, so the inserts cost no round trip each and
    // are not part of the measured time.
    conn_.ExecuteDirect(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 10000) DO BEGIN "
        "INSERT INTO LARGA VALUES (:I, :I * 2, 'texto ' || :I, :I / 3.0, DATE '2026-01-01' + MOD(:I, 300), "
        "TIMESTAMP '2026-01-01 08:00:00' + :I / 1440.0, 'outro', :I * 1000000, :I / 7.0, 'x'); "
        "I = I + 1; END END");
    SQLDataSet ds("sdsLarga", &conn_);
    ds.SetCommandText("SELECT * FROM LARGA");
    DataSetProvider dsp("dspLarga", &ds);
    auto t0 = std::chrono::steady_clock::now();
    // Open is timed alone to show the cost of fetching; the second time covers the fetch and the
    // packet together.
    ds.Open();
    auto t1 = std::chrono::steady_clock::now();
    std::string text = dsp.GetRecordsText(json::object());
    auto t2 = std::chrono::steady_clock::now();
    ds.Close();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("fetch %.1f ms, fetch+packet %.1f ms, %zu bytes\n", ms(t0, t1), ms(t1, t2), text.size());
    EXPECT_EQ(json::parse(text)["rows"].size(), 10000u);
    // Only the second time is limited. The first is printed for comparison.
    EXPECT_LT(ms(t1, t2), 1000.0);  // generous for unoptimised builds
}

TEST(DbNames, FirstFromTableAndIdentifiers) {
    struct Case {
        const char* sql;
        const char* table;
    };
    // The table must come from the outermost FROM. Those inside a sub-select, a literal, a quoted
    // name or a comment are passed over: the second case gives PEC_CATEGORIA, not OUTRA. A FROM
    // that opens a sub-select and a statement without FROM give an empty name.
    const Case cases[] = {
        {"select * from GER_EMPRESA where EMPRESA = 0", "GER_EMPRESA"},
        {"SELECT (SELECT MAX(X) FROM OUTRA) AS M, A.* FROM\n  PEC_CATEGORIA A JOIN B ON 1=1", "PEC_CATEGORIA"},
        {"select 'from X' as T, \"from\" from /* from Y */ REAL_TABLE", "REAL_TABLE"},
        {"select * from (select 1 from T)", ""},
        {"update T set A = 1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FirstFromTable(c.sql), c.table) << c.sql;
    EXPECT_TRUE(IsSafeIdentifier("GER_EMPRESA"));
    EXPECT_TRUE(IsSafeIdentifier("RDB$DATABASE"));
    // A dot is accepted only when the second argument allows a qualified name; "A.B" below is
    // refused without it.
    EXPECT_TRUE(IsSafeIdentifier("KDT.GER_EMPRESA", true));
    // A digit or a $ may not come first, though RDB$DATABASE shows that $ is accepted further on.
    for (const char* bad : {"", "1A", "A B", "A;B", "A\"B", "A'B", "$A", "A.B"})
        EXPECT_FALSE(IsSafeIdentifier(bad)) << bad;
}

TEST(DbConnection, OdbcStringsAndParameters) {
    Connection c;
    c.SetKind("sqlserver");
    DriverSettings d;
    d.params = {"EnableBCD=False", "HostName=srv01,1433", "DataBase=DMS", "User_Name=KDT", "Password=a;b}c"};
    c.SetDriver(d);
    // The kind is stored in upper case however it was given.
    EXPECT_EQ(c.Kind(), "SQLSERVER");
    EXPECT_EQ(c.Param("hostname"), "srv01,1433");
    // No connection is made; only the text is built. The host setting "srv01,1433" is split into
    // SERVER and PORT. The password holds a semicolon, which would end the value, so it is put in
    // braces and its own closing brace is doubled.
    EXPECT_EQ(c.OdbcConnectString(),
              "DRIVER={FreeTDS};SERVER=srv01;PORT=1433;DATABASE=DMS;UID=KDT;PWD={a;b}}c};"
              "TDS_Version=7.4;ClientCharset=UTF-8");
    c.SetKind("ORACLE");
    c.SetOracleOdbcDriver("Oracle 19 ODBC driver");
    // The driver name is the one just set, the database goes into DBQ, and the host setting is not
    // used.
    EXPECT_EQ(c.OdbcConnectString(), "DRIVER={Oracle 19 ODBC driver};DBQ=DMS;UID=KDT;PWD={a;b}}c}");
    c.SetKind("DB2");
    // An unsupported kind is accepted by SetKind and refused only by Open, which leaves the
    // connection closed.
    EXPECT_THROW(c.Open(), DbError);
    EXPECT_FALSE(c.Connected());
}

}  // namespace
