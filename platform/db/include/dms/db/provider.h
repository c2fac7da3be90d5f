// Dataset providers (TDataSetProvider): data packets from a dataset and
// deltas applied back by building one statement per change, always with
// bound parameters. The JSON forms are those of docs/protocol.md section 6.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace dms::db {

class SQLDataSet;
class RowBatchObserver;

enum class UpdateMode { WhereAll, WhereChanged, WhereKeyOnly };

struct ProviderOptions {
    bool allowCommandText = false;  // the client may send its own statement
    UpdateMode updateMode = UpdateMode::WhereAll;
    bool quotedNames = false;  // identifiers written in double quotes
    std::string tableName;     // overrides the table of the statement
    // Asked for the table name before each apply (after tableName); an
    // empty answer falls back to the statement's first FROM table.
    std::function<std::string(SQLDataSet&)> onGetTableName;
};

// Where the text of a large read's rows goes while they are fetched; called
// on a thread of the read's own, one call at a time.
class RowsTextSink {
public:
    virtual ~RowsTextSink() = default;
    virtual void Write(std::string_view text) = 0;
};

// A packet whose rows may have gone to a sink: then `text` is what comes
// before them (prefix, fields, "rows":[) and "]}" follows them; otherwise
// `text` is the whole packet, as GetRecordsText writes it.
struct PacketStream {
    bool rowsStreamed = false;
    std::string text;
};

class DataSetProvider {
public:
    DataSetProvider(std::string name, SQLDataSet* dataSet, ProviderOptions options = {});

    const std::string& Name() const { return name_; }
    SQLDataSet* DataSet() const { return dataSet_; }
    ProviderOptions& Options() { return options_; }

    // Opens the dataset with the parameters (a JSON object by parameter
    // name; wire kinds such as {"$date": ...} accepted) and, when allowed,
    // the client's statement; answers the data packet and closes the dataset
    // again when it was closed before. A statement from a provider that does
    // not allow one raises DbError.
    nlohmann::json GetRecords(const nlohmann::json& params,
                              const std::optional<std::string>& commandText = std::nullopt);
    // The same packet written straight to JSON text, after prefix (so that
    // a caller wrapping the packet need not copy it).
    std::string GetRecordsText(const nlohmann::json& params,
                               const std::optional<std::string>& commandText = std::nullopt,
                               std::string_view prefix = {});
    // The same packet; a read of 2,048 rows or more writes the text of its
    // rows to the sink, on a thread of its own, while they are fetched (the
    // dataset's rows are the same either way).
    PacketStream GetRecordsStreamed(const nlohmann::json& params, const std::optional<std::string>& commandText,
                                    std::string_view prefix, RowsTextSink& sink);

    // Applies a delta; answers {"errorCount": n, "errors": [{"index", "message"}]}.
    // maxErrors -1 means no limit; when the errors exceed it the apply stops
    // and everything it wrote is undone, otherwise the rows that succeeded
    // stay (committed, unless the caller's transaction holds them).
    nlohmann::json ApplyUpdates(const nlohmann::json& delta, int maxErrors);

    // Runs the dataset's statement with the parameters; answers rows affected.
    std::int64_t Execute(const nlohmann::json& params);

    // The table the deltas are written to (checked identifier); raises
    // DbError when none can be found.
    std::string ResolveTableName();

private:
    void SetParams(const nlohmann::json& params);
    void OpenFor(const nlohmann::json& params, const std::optional<std::string>& commandText, bool& wasActive,
                 RowBatchObserver* observer = nullptr);

    std::string name_;
    SQLDataSet* dataSet_;
    ProviderOptions options_;
};

// The first table after FROM of a statement (outside parentheses, quotes and
// comments), or "" when there is none.
std::string FirstFromTable(const std::string& sql);
// A plain SQL identifier (letters, digits, '_' and '$', not starting with a
// digit or '$'), optionally qualified once ("OWNER.TABLE").
bool IsSafeIdentifier(const std::string& name, bool allowQualified = false);

}  // namespace dms::db
