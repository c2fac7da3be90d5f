/*
 * Serves a dataset to a client as JSON packets and writes the client's changes back to its table.
 * The read methods share OpenFor, which reopens the dataset with the given parameters, and close
 * it afterwards if it was closed before. ApplyUpdates copies the field list, finds the table name
 * and lets an Applier turn each change into at most one statement inside a transaction or
 * savepoint. Values travel as bound parameters, while table and field names become SQL text and so
 * have to pass IsSafeIdentifier first.
 */
#include "dms/db/provider.h"

#include <cctype>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "backend.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "kdt/base64.h"
#include "kdt/strings.h"
#include "packet.h"
#include "packet_stream.h"
#include "sql_text.h"

namespace dms::db {
namespace {

using nlohmann::json;

const char* const kRecordChanged = "Registro não encontrado ou alterado por outro usuário.";

bool WordAt(const std::string& s, std::size_t i, std::string_view word) {
    if (i + word.size() > s.size()) return false;
    if (!kdt::SameText(std::string_view(s).substr(i, word.size()), word)) return false;
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
    if (i > 0 && isWord(s[i - 1])) return false;
    return i + word.size() == s.size() || !isWord(s[i + word.size()]);
}

Value IntegerValue(const json& j, bool big) {
    std::int64_t v;
    if (j.is_number_integer()) {
        v = j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                ? throw DbError("Número inteiro fora da faixa.")
                : j.get<std::int64_t>();
    } else if (j.is_number_float() && std::trunc(j.get<double>()) == j.get<double>() &&
               std::fabs(j.get<double>()) < 9.2e18) {
        // A float counts when it is whole, 3.0 but not 3.5. The bound 9.2e18 lies below 2^63,
        // about 9.22e18, as casting a double beyond the int64 range is undefined.
        v = static_cast<std::int64_t>(j.get<double>());
    } else if (j.is_boolean()) {
        v = j.get<bool>() ? 1 : 0;
    } else {
        throw DbError("Valor inválido para um número inteiro: " + j.dump());
    }
    // A number too large for 32 bits widens instead of failing, even when big is false: 2147483648
    // becomes an Int64, 2147483647 an Integer.
    if (!big && (v < INT32_MIN || v > INT32_MAX)) return Value::Int64(v);
    return big ? Value::Int64(v) : Value::Integer(static_cast<std::int32_t>(v));
}

// A bare number is taken as a day count already. Text may stand alone or as the single member
// $datetime or $date; a clock time alone gives a fraction of a day.
double DateTimeFrom(const json& j) {
    double d = 0;
    if (j.is_number()) return j.get<double>();
    std::string s;
    if (j.is_string())
        s = j.get<std::string>();
    else if (j.is_object() && j.size() == 1 && j.contains("$datetime") && j["$datetime"].is_string())
        s = j["$datetime"].get<std::string>();
    else if (j.is_object() && j.size() == 1 && j.contains("$date") && j["$date"].is_string())
        s = j["$date"].get<std::string>();
    else
        throw DbError("Valor inválido para data e hora: " + j.dump());
    if (!detail::ParseIsoTime(s, d)) throw DbError("Valor inválido para data e hora: " + s);
    return d;
}

// A parameter value from its JSON kind (the wire's forms of section 4).
Value JsonParamValue(const json& j) {
    if (j.is_null()) return Value();
    if (j.is_boolean()) return Value::Boolean(j.get<bool>());
    if (j.is_number_integer()) return IntegerValue(j, false);
    if (j.is_number_float()) return Value::Double(j.get<double>());
    // A date sent as plain text stays a String; the client has to wrap it as $date or $datetime to
    // get a date value.
    if (j.is_string()) return Value::String(j.get<std::string>());
    if (j.is_object() && j.size() == 1) {
        if (j.contains("$datetime")) return Value::DateTime(DateTimeFrom(j));
        if (j.contains("$date")) return Value::Date(DateTimeFrom(j));
        if (j.contains("$bytes") && j["$bytes"].is_string()) {
            auto bytes = kdt::Base64Decode(j["$bytes"].get<std::string>());
            if (!bytes) throw DbError("Valor binário inválido (base64).");
            return Value::Blob(std::move(*bytes));
        }
    }
    throw DbError("Valor de parâmetro inválido: " + j.dump());
}

// A delta value for a field of the given type.
Value FieldValue(const json& j, FieldType type, const std::string& field) {
    if (j.is_null()) return Value();
    // A break from the switch and a DbError from a helper both end at the throw below, so the
    // message names the field either way.
    try {
        switch (type) {
            case FieldType::Integer:
                return IntegerValue(j, false);
            case FieldType::BigInt:
                return IntegerValue(j, true);
            case FieldType::Double:
                if (!j.is_number()) break;
                return Value::Double(j.get<double>());
            case FieldType::Boolean:
                if (j.is_boolean()) return Value::Boolean(j.get<bool>());
                if (j.is_number()) return Value::Boolean(j.get<double>() != 0);
                break;
            case FieldType::String:
            case FieldType::Memo:
                if (!j.is_string()) break;
                return Value::String(j.get<std::string>());
            case FieldType::Date:
                return Value::Date(DateTimeFrom(j));
            case FieldType::Time:
                return Value::Time(DateTimeFrom(j));
            case FieldType::DateTime:
                return Value::DateTime(DateTimeFrom(j));
            case FieldType::Blob: {
                const json* t = &j;
                if (j.is_object() && j.size() == 1 && j.contains("$bytes")) t = &j["$bytes"];
                if (!t->is_string()) break;
                auto bytes = kdt::Base64Decode(t->get<std::string>());
                if (!bytes) break;
                return Value::Blob(std::move(*bytes));
            }
        }
    } catch (const DbError&) {
    }
    throw DbError("Valor inválido para o campo " + field + ": " + j.dump());
}

// A copy of what the Applier needs, as the dataset may be closed again before the changes run.
struct FieldInfo {
    std::string name;
    FieldType type;
    unsigned flags;
};

const FieldInfo& FindInfo(const std::vector<FieldInfo>& fields, const std::string& name) {
    for (const FieldInfo& f : fields)
        if (kdt::SameText(f.name, name)) return f;
    throw DbError("Campo '" + name + "' não pertence ao conjunto de dados.");
}

// Walks the members because a lookup by key would demand the exact spelling, while names here are
// matched with SameText.
const json* Member(const json& obj, const std::string& name) {
    if (!obj.is_object()) return nullptr;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (kdt::SameText(it.key(), name)) return &it.value();
    return nullptr;
}

// Writes one change after another to one table. text_ and params_ hold the statement being built;
// conn_ and options_ are references, so both objects must outlive the Applier.
class Applier {
public:
    Applier(Connection& conn, std::string table, std::vector<FieldInfo> fields, const ProviderOptions& o)
        : conn_(conn), table_(std::move(table)), fields_(std::move(fields)), options_(o) {}

    void Apply(const json& change) {
        if (!change.is_object() || !change.contains("state") || !change["state"].is_string())
            throw DbError("Alteração sem estado.");
        const std::string state = change["state"].get<std::string>();
        // A shared empty object lets both arms of the choices below be references, so nothing is
        // copied. contains comes first because [] on a const json must not be given an absent key.
        static const json kEmpty = json::object();
        const json& values = change.contains("values") ? change["values"] : kEmpty;
        const json& original = change.contains("original") ? change["original"] : kEmpty;
        if (!values.is_object() || !original.is_object()) throw DbError("Alteração com valores inválidos.");
        // Every name the change carries must be a field of the dataset.
        for (auto it = values.begin(); it != values.end(); ++it) FindInfo(fields_, it.key());
        for (auto it = original.begin(); it != original.end(); ++it) FindInfo(fields_, it.key());

        // A change that failed halfway may have left parameters behind, which would shift those of
        // this one.
        text_.clear();
        params_.clear();
        if (state == "insert")
            Insert(values);
        else if (state == "modify")
            Modify(original, values);
        else if (state == "delete")
            Delete(original);
        else
            throw DbError("Estado de alteração desconhecido: " + state);
    }

private:
    // Quotes each part of a dotted name: S.ORDERS becomes "S"."ORDERS". Quote marks inside a name
    // are not doubled; IsSafeIdentifier keeps them out beforehand.
    std::string Quote(const std::string& name) const {
        if (!options_.quotedNames) return name;
        std::string out = "\"";
        for (char c : name) out += c == '.' ? std::string("\".\"") : std::string(1, c);
        return out + "\"";
    }

    std::string Name(const FieldInfo& f) const {
        if (!IsSafeIdentifier(f.name)) throw DbError("Nome de campo inválido: " + f.name);
        return Quote(f.name);
    }

    std::int64_t Run() {
        conn_.Trace(text_, {}, params_);
        return conn_.Engine().Run(text_, params_, detail::RunMode::Execute, nullptr);
    }

    void Insert(const json& values) {
        std::string cols, marks;
        for (auto it = values.begin(); it != values.end(); ++it) {
            const FieldInfo& f = FindInfo(fields_, it.key());
            // A field the provider may not update is left out without an error. Otherwise column,
            // mark and parameter are added together, so the n-th ? belongs to the n-th column.
            if (!(f.flags & pfInUpdate)) continue;
            if (!cols.empty()) {
                cols += ", ";
                marks += ", ";
            }
            cols += Name(f);
            marks += '?';
            params_.push_back(FieldValue(it.value(), f.type, f.name));
        }
        if (cols.empty()) throw DbError("Nenhum campo a incluir.");
        text_ = "INSERT INTO " + Quote(table_) + " (" + cols + ") VALUES (" + marks + ")";
        Run();
    }

    // Builds the condition from the original values and appends their parameters. If another user
    // has altered a compared field, no row matches and Run answers 0. WhereKeyOnly notices just a
    // change to the key; WhereChanged adds the where fields this change carries, and WhereAll
    // those with an original value.
    std::string Where(const json& original, const json* changed) {
        std::string where;
        for (const FieldInfo& f : fields_) {
            bool use = false;
            switch (options_.updateMode) {
                case UpdateMode::WhereKeyOnly:
                    use = f.flags & pfInKey;
                    break;
                case UpdateMode::WhereAll:
                    use = f.flags & (pfInWhere | pfInKey);
                    break;
                case UpdateMode::WhereChanged:
                    // A delete passes no changed values, so here it compares the key alone.
                    use = (f.flags & pfInKey) || ((f.flags & pfInWhere) && changed && Member(*changed, f.name));
                    break;
            }
            if (!use || f.type == FieldType::Blob || f.type == FieldType::Memo) continue;
            const json* v = Member(original, f.name);
            if (!v) {
                // A missing key value could widen the match to other rows, so it is an error;
                // another missing field just drops out of the condition.
                if (f.flags & pfInKey) throw DbError("Valor original do campo chave " + f.name + " ausente.");
                continue;
            }
            if (!where.empty()) where += " AND ";
            Value val = FieldValue(*v, f.type, f.name);
            // In SQL a comparison = NULL is never true, so a null original needs IS NULL and no
            // parameter.
            if (val.IsNull()) {
                where += Name(f) + " IS NULL";
            } else {
                where += Name(f) + " = ?";
                params_.push_back(std::move(val));
            }
        }
        // An empty condition would reach the whole table.
        if (where.empty()) throw DbError("Não foi possível localizar o registro: nenhum campo chave definido.");
        return where;
    }

    void Modify(const json& original, const json& values) {
        std::string set;
        for (auto it = values.begin(); it != values.end(); ++it) {
            const FieldInfo& f = FindInfo(fields_, it.key());
            if (!(f.flags & pfInUpdate)) continue;
            if (!set.empty()) set += ", ";
            set += Name(f) + " = ?";
            params_.push_back(FieldValue(it.value(), f.type, f.name));
        }
        if (set.empty()) return;  // nothing this provider writes changed
        // Has to run after the SET loop, as parameters follow the order of the marks. With
        // WhereAll and ID as key, original ID 7, NAME A and new NAME B give SET NAME = ? WHERE ID
        // = ? AND NAME = ? with B, 7, A.
        std::string where = Where(original, &values);
        text_ = "UPDATE " + Quote(table_) + " SET " + set + " WHERE " + where;
        if (Run() == 0) throw DbError(kRecordChanged);
    }

    void Delete(const json& original) {
        std::string where = Where(original, nullptr);
        text_ = "DELETE FROM " + Quote(table_) + " WHERE " + where;
        if (Run() == 0) throw DbError(kRecordChanged);
    }

    Connection& conn_;
    std::string table_;
    std::vector<FieldInfo> fields_;
    const ProviderOptions& options_;
    std::string text_;
    std::vector<Value> params_;
};

}  // namespace

// Accepts 1 to 63 characters, starting with a letter or _ and going on with letters, digits, _ or
// $. With allowQualified one dot may join two such parts: S.ORDERS passes, while A.B.C fails
// because the second part still holds a dot.
bool IsSafeIdentifier(const std::string& name, bool allowQualified) {
    auto part = [](std::string_view p) {
        if (p.empty() || p.size() > 63) return false;
        if (!(std::isalpha(static_cast<unsigned char>(p[0])) || p[0] == '_')) return false;
        for (char c : p)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
        return true;
    };
    auto dot = name.find('.');
    if (dot == std::string::npos) return part(name);
    if (!allowQualified) return false;
    return part(std::string_view(name).substr(0, dot)) && part(std::string_view(name).substr(dot + 1));
}

// Scans for the first FROM outside quotes, comments and parentheses. In SELECT (SELECT MAX(X) FROM
// A) FROM B, C the inner FROM lies at depth 1, so the answer is B. The result is empty if there is
// no such FROM.
std::string FirstFromTable(const std::string& sql) {
    const std::size_t n = sql.size();
    int depth = 0;
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = detail::SkipQuotedOrComment(sql, i);
        if (j != i) {
            i = j;
            continue;
        }
        char c = sql[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (depth == 0 && WordAt(sql, i, "FROM")) {
            i += 4;
            for (;;) {
                while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
                if (i >= n) return {};
                std::size_t k = detail::SkipQuotedOrComment(sql, i);
                if (k == i || sql[i] == '"' || sql[i] == '\'') break;
                i = k;
            }
            std::string name;
            // Takes quoted and plain parts with their dots, so "S"."ORDERS" gives S.ORDERS.
            // Anything else ends the name; after FROM (SELECT that is at once, and the name stays
            // empty.
            while (i < n) {
                char ch = sql[i];
                if (ch == '"') {  // a quoted name: its inner text
                    std::size_t e = sql.find('"', i + 1);
                    if (e == std::string::npos) return {};
                    name.append(sql, i + 1, e - i - 1);
                    i = e + 1;
                } else if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' || ch == '.') {
                    name += ch;
                    ++i;
                } else {
                    break;
                }
            }
            return name;
        }
        ++i;
    }
    return {};
}

DataSetProvider::DataSetProvider(std::string name, SQLDataSet* dataSet, ProviderOptions options)
    : name_(std::move(name)), dataSet_(dataSet), options_(std::move(options)) {}

// A null leaves the parameters as they are. Names the dataset doesn't know are passed over without
// an error, and parameters not named are not touched.
void DataSetProvider::SetParams(const json& params) {
    if (params.is_null()) return;
    if (!params.is_object()) throw DbError("Os parâmetros devem ser um objeto JSON.");
    for (auto it = params.begin(); it != params.end(); ++it)
        if (Param* p = dataSet_->Params().FindParam(it.key())) p->SetValue(JsonParamValue(it.value()));
}

// Both checks come before Close, so a refused call leaves the dataset as it was. An active dataset
// is closed to read again with the new parameters; wasActive tells the caller whether to leave it
// open.
void DataSetProvider::OpenFor(const json& params, const std::optional<std::string>& commandText, bool& wasActive,
                              RowBatchObserver* observer) {
    if (!dataSet_) throw DbError(name_ + ": provedor sem conjunto de dados.");
    const bool hasText = commandText && !commandText->empty();
    if (hasText && !options_.allowCommandText)
        throw DbError("O provedor " + name_ + " não aceita comando SQL do cliente.");
    wasActive = dataSet_->Active();
    if (wasActive) dataSet_->Close();
    if (hasText) dataSet_->SetCommandText(*commandText);
    SetParams(params);
    if (observer)
        dataSet_->Open(*observer);
    else
        dataSet_->Open();
}

json DataSetProvider::GetRecords(const json& params, const std::optional<std::string>& commandText) {
    bool wasActive = false;
    OpenFor(params, commandText, wasActive);
    json packet = detail::PacketJson(*dataSet_);
    if (!wasActive) dataSet_->Close();
    return packet;
}

std::string DataSetProvider::GetRecordsText(const json& params, const std::optional<std::string>& commandText,
                                            std::string_view prefix) {
    bool wasActive = false;
    OpenFor(params, commandText, wasActive);
    std::string packet = detail::PacketText(*dataSet_, prefix);
    if (!wasActive) dataSet_->Close();
    return packet;
}

PacketStream DataSetProvider::GetRecordsStreamed(const json& params, const std::optional<std::string>& commandText,
                                                 std::string_view prefix, RowsTextSink& sink) {
    bool wasActive = false;
    // If opening throws, the destructor stops and joins the worker before the error leaves.
    detail::RowsTextPipeline pipeline(sink);
    OpenFor(params, commandText, wasActive, &pipeline);
    PacketStream packet;
    packet.rowsStreamed = pipeline.Streamed();
    // Once streamed, the rows have gone to the sink and text holds just the head; the sink's rows
    // and the closing tail belong after it. A small read has the whole packet in text.
    packet.text = packet.rowsStreamed ? detail::PacketHead(*dataSet_, prefix) : detail::PacketText(*dataSet_, prefix);
    if (!wasActive) dataSet_->Close();
    return packet;
}

// Tries the configured name, then the callback, then the command's FROM clause. The check at the
// end covers all three, as the name goes into the SQL text.
std::string DataSetProvider::ResolveTableName() {
    std::string table = options_.tableName;
    if (table.empty() && options_.onGetTableName && dataSet_) table = options_.onGetTableName(*dataSet_);
    if (table.empty() && dataSet_) table = FirstFromTable(dataSet_->CommandText());
    if (table.empty()) throw DbError(name_ + ": não foi possível determinar a tabela para gravar as alterações.");
    if (!IsSafeIdentifier(table, true)) throw DbError(name_ + ": nome de tabela inválido: " + table);
    return table;
}

// A failed change is noted with its index and the rest go on, and what succeeded is committed.
// Once errorCount passes maxErrors everything is undone, yet the errors are still returned, not
// thrown: with 0 the first error stops the run, with 2 the third, and a negative value sets no
// limit.
json DataSetProvider::ApplyUpdates(const json& delta, int maxErrors) {
    if (!dataSet_) throw DbError(name_ + ": provedor sem conjunto de dados.");
    if (!delta.is_object() || !delta.contains("changes") || !delta["changes"].is_array())
        throw DbError("Delta inválido: falta a lista de alterações.");
    Connection* conn = dataSet_->GetConnection();
    if (!conn) throw DbError(dataSet_->Name() + ": conjunto de dados sem conexão.");

    // The fields and their flags as this server marks them (after open).
    const bool wasActive = dataSet_->Active();
    if (!wasActive) dataSet_->OpenMetadata();
    std::vector<FieldInfo> fields;
    for (const Field& f : dataSet_->Fields()) fields.push_back({f.Name(), f.Type(), f.ProviderFlags()});
    std::string table;
    try {
        table = ResolveTableName();
    } catch (...) {
        if (!wasActive) dataSet_->Close();
        throw;
    }
    if (!wasActive) dataSet_->Close();

    // Inside the caller's transaction a savepoint takes its place, so undoing this delta keeps the
    // caller's earlier work and the commit stays with the caller.
    const bool own = !conn->InTransaction();
    static const char* const kSavepoint = "DMS_APPLY_UPDATES";
    if (own)
        conn->StartTransaction();
    else
        conn->Savepoint(kSavepoint);

    json errors = json::array();
    int errorCount = 0;
    bool exceeded = false;
    try {
        Applier applier(*conn, table, std::move(fields), options_);
        const json& changes = delta["changes"];
        for (std::size_t i = 0; i < changes.size(); ++i) {
            try {
                applier.Apply(changes[i]);
            } catch (const std::exception& e) {
                errors.push_back({{"index", i}, {"message", e.what()}});
                ++errorCount;
                if (maxErrors >= 0 && errorCount > maxErrors) {
                    exceeded = true;
                    break;
                }
            }
        }
        if (exceeded) {
            if (own)
                conn->Rollback();
            else {
                // Rolling back to a savepoint leaves it defined, so it is released too.
                conn->RollbackToSavepoint(kSavepoint);
                conn->ReleaseSavepoint(kSavepoint);
            }
        } else {
            if (own)
                conn->Commit();
            else
                conn->ReleaseSavepoint(kSavepoint);
        }
    } catch (...) {
        // An error while undoing is dropped so that the throw below passes on the first one.
        try {
            if (own && conn->InTransaction())
                conn->Rollback();
            else if (!own)
                conn->RollbackToSavepoint(kSavepoint);
        } catch (...) {
        }
        throw;
    }
    return {{"errorCount", errorCount}, {"errors", std::move(errors)}};
}

std::int64_t DataSetProvider::Execute(const json& params) {
    if (!dataSet_) throw DbError(name_ + ": provedor sem conjunto de dados.");
    SetParams(params);
    return dataSet_->ExecSQL();
}

}  // namespace dms::db
